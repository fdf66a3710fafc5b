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
endif()

set(MKV_SANITIZE "" CACHE STRING "Sanitizers for the native build: address, thread or empty")
if(MKV_SANITIZE STREQUAL "address")
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
elseif(MKV_SANITIZE STREQUAL "thread")
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
endif()
