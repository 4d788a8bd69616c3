# The in-process JVM launch and the JRE bundle set-up of the macOS programs:
# the sources that call no Cocoa, in the library macjvm. The Cocoa halves
# (mainthread.mm, jrebundle_cocoa.mm) belong to the programs' own targets.
include_guard(GLOBAL)

# The JDK whose jni.h we compile against: the one of the java on the
# machine, unless WRAPPER_JDK_HOME names one.
set(WRAPPER_JDK_HOME "" CACHE PATH "JDK home folder for the JNI headers (found from java when empty)")
if(NOT WRAPPER_JDK_HOME)
  if(APPLE AND EXISTS /usr/libexec/java_home)
    execute_process(COMMAND /usr/libexec/java_home OUTPUT_VARIABLE _jdk_home OUTPUT_STRIP_TRAILING_WHITESPACE)
  else()
    find_program(WRAPPER_JAVA_PROGRAM java REQUIRED)
    # /usr/bin/java is a chain of links into the JDK's bin folder.
    get_filename_component(_java_real ${WRAPPER_JAVA_PROGRAM} REALPATH)
    get_filename_component(_java_bin ${_java_real} DIRECTORY)
    get_filename_component(_jdk_home ${_java_bin} DIRECTORY)
  endif()
  set(WRAPPER_JDK_HOME ${_jdk_home} CACHE PATH "" FORCE)
endif()
if(APPLE)
  set(_jni_platform_dir ${WRAPPER_JDK_HOME}/include/darwin)
else()
  set(_jni_platform_dir ${WRAPPER_JDK_HOME}/include/linux)
endif()
if(NOT EXISTS ${WRAPPER_JDK_HOME}/include/jni.h OR NOT EXISTS ${_jni_platform_dir}/jni_md.h)
  message(FATAL_ERROR "No JNI headers under ${WRAPPER_JDK_HOME}: set WRAPPER_JDK_HOME to a JDK")
endif()

set(_macjvm_sources ${CMAKE_CURRENT_LIST_DIR}/jnilauncher.cpp ${CMAKE_CURRENT_LIST_DIR}/jrebundle.cpp)
if(NOT APPLE)
  # CoreFoundation's bundle calls, which GNUstep lacks.
  list(APPEND _macjvm_sources ${CMAKE_CURRENT_LIST_DIR}/compat/cfbundle.cpp)
endif()
add_library(macjvm STATIC ${_macjvm_sources})
target_compile_options(macjvm PRIVATE ${WRAPPER_WARNINGS})
target_include_directories(macjvm PUBLIC ${CMAKE_SOURCE_DIR})
target_include_directories(macjvm SYSTEM PUBLIC ${WRAPPER_JDK_HOME}/include ${_jni_platform_dir})
target_link_libraries(macjvm PUBLIC core ${CMAKE_DL_LIBS})

# The same units for the macOS programs: built with the macOS passages
# against core_mac (whose messages also reach the system log), with their
# Cocoa halves.
if(TARGET core_mac)
  set(_macjvm_mac_sources ${_macjvm_sources} ${CMAKE_CURRENT_LIST_DIR}/mainthread.mm
    ${CMAKE_CURRENT_LIST_DIR}/jrebundle_cocoa.mm)
  add_library(macjvm_mac STATIC ${_macjvm_mac_sources})
  target_compile_definitions(macjvm_mac PUBLIC WRAPPER_MAC=1)
  target_compile_options(macjvm_mac PRIVATE ${WRAPPER_WARNINGS})
  target_include_directories(macjvm_mac PUBLIC ${CMAKE_SOURCE_DIR})
  target_include_directories(macjvm_mac SYSTEM PUBLIC ${WRAPPER_JDK_HOME}/include ${_jni_platform_dir})
  target_link_libraries(macjvm_mac PUBLIC core_mac wrapper_cocoa ${CMAKE_DL_LIBS})
endif()
