# Unit tests of macjvm, against the machine's JDK (WRAPPER_JDK_HOME).
include_guard(GLOBAL)

# The Java fixtures: entry "a" holds the package fixture, entry "b" p.q.Main,
# which needs "a" on its class path.
set(_java_src ${CMAKE_CURRENT_LIST_DIR}/java)
set(_java_out ${CMAKE_BINARY_DIR}/tests/mac/java)
set(_java_a_sources ${_java_src}/a/fixture/Report.java ${_java_src}/a/fixture/Thrower.java
                    ${_java_src}/a/fixture/NoMain.java ${_java_src}/a/fixture/InitThrower.java
                    ${_java_src}/a/fixture/InitNoClassDef.java)
add_custom_command(
  OUTPUT ${_java_out}/a/fixture/Report.class ${_java_out}/b/p/q/Main.class
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${_java_out}
  COMMAND ${WRAPPER_JDK_HOME}/bin/javac -d ${_java_out}/a ${_java_a_sources}
  COMMAND ${WRAPPER_JDK_HOME}/bin/javac -cp ${_java_out}/a -d ${_java_out}/b ${_java_src}/b/p/q/Main.java
  DEPENDS ${_java_a_sources} ${_java_src}/b/p/q/Main.java
  COMMENT "Compiling the JVM launch test classes")
add_custom_target(mac_java_fixtures ALL DEPENDS ${_java_out}/a/fixture/Report.class ${_java_out}/b/p/q/Main.class)

add_library(mac_fixture_library SHARED ${CMAKE_CURRENT_LIST_DIR}/fixture_library.cpp)
target_compile_options(mac_fixture_library PRIVATE ${WRAPPER_WARNINGS})

foreach(unit jnilauncher jrebundle cfbundle)
  if((unit STREQUAL "cfbundle" AND APPLE) OR NOT EXISTS ${CMAKE_CURRENT_LIST_DIR}/${unit}_test.cpp)
    continue()
  endif()
  wrapper_gtest(mac_${unit}_tests ${CMAKE_CURRENT_LIST_DIR}/${unit}_test.cpp
    ${CMAKE_SOURCE_DIR}/tests/core/testsupport.cpp ${CMAKE_CURRENT_LIST_DIR}/mainthread_linux.cpp)
  target_link_libraries(mac_${unit}_tests PRIVATE macjvm)
  add_dependencies(mac_${unit}_tests mac_java_fixtures mac_fixture_library)
  target_compile_definitions(mac_${unit}_tests PRIVATE
    TEST_JDK_HOME="${WRAPPER_JDK_HOME}"
    TEST_CLASSES_A="${_java_out}/a"
    TEST_CLASSES_B="${_java_out}/b"
    TEST_FIXTURE_LIBRARY="$<TARGET_FILE:mac_fixture_library>")
endforeach()
