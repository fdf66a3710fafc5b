@echo off
rem Registers the KOLVEN MKV media source with Windows: the 64-bit DLL (x64\mkvsource.dll) for
rem 64-bit applications with the 64-bit regsvr32, and the 32-bit DLL (x86\mkvsource.dll) for
rem 32-bit applications with the 32-bit regsvr32. On 32-bit Windows only the 32-bit DLL.
rem   install.cmd        register both (uninstall.cmd runs "install.cmd /u")
rem   install.cmd /u     remove both registrations
rem Registration needs administrator rights: without them the script asks for them once.
setlocal EnableExtensions DisableDelayedExpansion
set "MODE=register"
set "ELEVATED="
:args
if "%~1"=="" goto :args_done
if /i "%~1"=="/u" (set "MODE=unregister") else if /i "%~1"=="/elevated" (set "ELEVATED=1") else goto :usage
shift
goto :args
:usage
echo usage: install.cmd [/u]
exit /b 2
:args_done

rem An administrator can see the server's sessions or the filter manager; others cannot.
net session >nul 2>&1 && goto :admin
fltmc >nul 2>&1 && goto :admin
if defined ELEVATED (
  echo This needs administrator rights, which were not given: nothing was changed.
  pause
  exit /b 1
)
echo Asking for administrator rights...
rem The script's path reaches PowerShell through the environment, never as code.
set "MKV_SCRIPT=%~f0"
set "MKV_ARGS=/elevated"
if "%MODE%"=="unregister" set "MKV_ARGS=/u /elevated"
powershell -NoProfile -ExecutionPolicy Bypass -Command "Start-Process -FilePath $env:MKV_SCRIPT -ArgumentList $env:MKV_ARGS -Verb RunAs"
if errorlevel 1 (
  echo Administrator rights were refused: nothing was changed.
  exit /b 1
)
echo The rest happens in the window that opened.
exit /b 0

:admin
set "HERE=%~dp0"
set "CLASS=HKCR\CLSID\{CD0B5F1A-6CBA-46E0-9843-A90997362C4E}\InprocServer32"
rem A 32-bit prompt on 64-bit Windows reaches the 64-bit system folder as Sysnative.
set "NATIVE=%WINDIR%\System32"
if defined PROCESSOR_ARCHITEW6432 set "NATIVE=%WINDIR%\Sysnative"
set "FAILED="
if exist "%WINDIR%\SysWOW64\regsvr32.exe" goto :windows64
call :one "%NATIVE%\regsvr32.exe" "%HERE%x86\mkvsource.dll" 32-bit ""
echo This is 32-bit Windows: the 64-bit DLL is not used here.
goto :summary
:windows64
call :one "%NATIVE%\regsvr32.exe" "%HERE%x64\mkvsource.dll" 64-bit /reg:64
call :one "%WINDIR%\SysWOW64\regsvr32.exe" "%HERE%x86\mkvsource.dll" 32-bit /reg:32

:summary
if defined FAILED (
  echo Not everything went through: see the lines above.
  if defined ELEVATED pause
  exit /b 1
)
if "%MODE%"=="register" echo Done. Media Foundation applications now open .mkv and .webm files; uninstall.cmd removes the media source.
if "%MODE%"=="unregister" echo Done. The media source is removed; this folder can be deleted.
if defined ELEVATED pause
exit /b 0

rem :one REGSVR32 DLL WIDTH VIEW - registers or unregisters one DLL and says what happened,
rem reading back the class registration in the DLL's registry view.
:one
if not exist "%~2" (
  echo FAILED: %~3 DLL missing: "%~2"
  set "FAILED=1"
  exit /b 0
)
if "%MODE%"=="register" ("%~1" /s "%~2") else ("%~1" /u /s "%~2")
if errorlevel 1 (
  echo FAILED: regsvr32 could not %MODE% the %~3 DLL "%~2"
  set "FAILED=1"
  exit /b 0
)
call :registered %~4
if "%MODE%"=="register" goto :one_registered
if not defined FOUND (echo Removed the %~3 DLL's registration.& exit /b 0)
if /i "%FOUND%"=="%~2" (echo FAILED: the %~3 DLL "%~2" is still registered.& set "FAILED=1"& exit /b 0)
echo Left the registration of another %~3 copy alone: "%FOUND%".
exit /b 0
:one_registered
if not defined FOUND (echo FAILED: the %~3 DLL "%~2" did not register.& set "FAILED=1"& exit /b 0)
if /i "%FOUND%"=="%~2" (echo Registered the %~3 DLL "%~2".& exit /b 0)
echo Kept the registration of a newer %~3 copy: "%FOUND%".
exit /b 0

rem :registered VIEW - FOUND = the file the class is registered to in that registry view, or nothing.
:registered
set "FOUND="
for /f "delims=" %%l in ('reg query "%CLASS%" /ve %~1 2^>nul ^| find "REG_SZ"') do set "FOUND=%%l"
if not defined FOUND exit /b 0
call set "FOUND=%%FOUND:*REG_SZ=%%"
for /f "tokens=* delims= " %%p in ("%FOUND%") do set "FOUND=%%p"
exit /b 0
