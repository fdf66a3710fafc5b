@echo off
rem Removes the registrations install.cmd made (both DLLs, each with the regsvr32 of its width).
call "%~dp0install.cmd" /u
