# Options shared by every target of the tree.
add_library(mkv_options INTERFACE)
target_compile_features(mkv_options INTERFACE cxx_std_20)
if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
  target_compile_options(mkv_options INTERFACE -Wall -Wextra -Wno-unused-parameter -Wno-missing-field-initializers)
endif()
if(WIN32)
  # Windows SDK conventions; libgcc, libstdc++ and winpthread are linked statically so the
  # DLL and the executables depend on system DLLs only.
  target_compile_definitions(mkv_options INTERFACE UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX _WIN32_WINNT=0x0601)
  target_link_options(mkv_options INTERFACE -static -static-libgcc -static-libstdc++)
  if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
    # The same sources build for 32-bit and 64-bit Windows (LLP64: pointers and size_t grow to
    # 64 bits, LONG and DWORD stay 32): these report sizes and pointer-sized integers narrowed
    # to 32-bit ones, integers of another width made into pointers, and formats that do not
    # match their arguments on either width. (A pointer cast to a smaller integer is an error
    # in C++ already.)
    target_compile_options(mkv_options INTERFACE -Wconversion -Wno-sign-conversion -Wformat=2 -Wint-to-pointer-cast)
  endif()
endif()

set(MKV_SANITIZE "" CACHE STRING "Sanitizers for the native build: address, thread or empty")
if(MKV_SANITIZE STREQUAL "address")
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
elseif(MKV_SANITIZE STREQUAL "thread")
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
endif()
