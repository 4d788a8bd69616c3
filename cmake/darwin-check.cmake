# Configures and generates the Apple branch of the build on Linux, to check
# its build logic: nothing is compiled for a Mac this way. Compiler checks
# compile without linking; look-ups of libraries, headers and packages see
# only the stand-ins under cmake/darwin-check/, so that nothing of this
# machine's own system is taken for a Mac's; programs come from the host.
# scripts/darwin-check.sh runs it and then scans the generated build.
set(CMAKE_SYSTEM_NAME Darwin)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER /usr/bin/clang)
set(CMAKE_CXX_COMPILER /usr/bin/clang++)
set(CMAKE_OBJCXX_COMPILER /usr/bin/clang++)
foreach(lang C CXX OBJCXX)
  set(CMAKE_${lang}_COMPILER_TARGET x86_64-apple-macos11)
endforeach()
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)
set(CMAKE_OSX_SYSROOT /)
# enable_language(OBJCXX) asks for it; nothing is installed.
set(CMAKE_INSTALL_NAME_TOOL /bin/true)

set(CMAKE_FIND_ROOT_PATH ${CMAKE_CURRENT_LIST_DIR}/darwin-check)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# What the check stands in for. The C library's POSIX threads (this
# machine's pthread.h does not compile for the Apple target), and the JDK,
# whose JNI headers a Mac has under include/darwin.
set(CMAKE_HAVE_LIBC_PTHREAD 1 CACHE INTERNAL "")
set(WRAPPER_JDK_HOME ${CMAKE_CURRENT_LIST_DIR}/darwin-check/jdk CACHE PATH "" FORCE)
set(WRAPPER_DARWIN_CHECK ON CACHE BOOL "The Apple branch configured on another system to check its build logic" FORCE)
