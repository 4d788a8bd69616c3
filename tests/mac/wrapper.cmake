# The core services with their macOS passages (core_mac), run inside a
# throwaway GNUstep environment.
add_executable(mac_core_tests ${MAC_TEST_DIR}/coremac_test.cpp ${CMAKE_SOURCE_DIR}/tests/core/testsupport.cpp)
target_compile_options(mac_core_tests PRIVATE ${WRAPPER_WARNINGS})
target_link_libraries(mac_core_tests PRIVATE core_mac GTest::gtest_main testfiles)
add_test(NAME mac_core_tests COMMAND ${MAC_GUI_RUN} $<TARGET_FILE:mac_core_tests>)
set_tests_properties(mac_core_tests PROPERTIES TIMEOUT 120)

# wrapper-mac from end to end: Python tests (tests/mac/e2e) that lay out
# application bundles around the built wrapper-mac and run them against the
# machine's JDK, each inside a GNUstep environment of its own. They reuse
# the Linux wrapper's fixtures (e2e) and add the plug-in layout JRE.
if(WRAPPER_E2E AND TARGET wrapper-mac AND TARGET e2e_keccak256)
  set(MAC_E2E_DIR ${MAC_TEST_DIR}/e2e)
  add_library(mac_e2e_plugin SHARED ${MAC_E2E_DIR}/plugin_library.c)
  target_compile_options(mac_e2e_plugin PRIVATE ${WRAPPER_WARNINGS})
  # wrapper-mac whose system applet plug-in path a test can point at a
  # fixture (MAC_E2E_SYSTEM_PLUGIN).
  add_executable(mac_e2e_plugin_wrapper $<TARGET_OBJECTS:macmain> ${MAC_E2E_DIR}/system_plugin.cpp)
  target_compile_options(mac_e2e_plugin_wrapper PRIVATE ${WRAPPER_WARNINGS})
  target_link_libraries(mac_e2e_plugin_wrapper PRIVATE extractor_mac macdesktop)
  set(MAC_E2E_ENV
    "WRAPPER_EXE=$<TARGET_FILE:wrapper-mac>"
    "MAC_E2E_PLUGIN_WRAPPER=$<TARGET_FILE:mac_e2e_plugin_wrapper>"
    "MAC_E2E_PLUGIN=$<TARGET_FILE:mac_e2e_plugin>"
    "WRAPPER_LONG_BITS=${WRAPPER_LONG_BITS}"
    "WRAPPER_BUILD_DIR=${CMAKE_BINARY_DIR}"
    "WRAPPER_SOURCE_DIR=${CMAKE_SOURCE_DIR}"
    "PYTHONDONTWRITEBYTECODE=1")
  add_test(NAME mac_e2e_fixtures
    COMMAND ${Python3_EXECUTABLE} ${MAC_E2E_DIR}/make_mac_fixtures.py ${CMAKE_BINARY_DIR}
            ${CMAKE_SOURCE_DIR} $<TARGET_FILE:mac_e2e_plugin>)
  set_tests_properties(mac_e2e_fixtures PROPERTIES FIXTURES_SETUP mac_e2e FIXTURES_REQUIRED e2e
    TIMEOUT 600)
  # The shared directory's missing levels, made before and removed after
  # all of them.
  add_test(NAME mac_e2e_shared_dir_make
    COMMAND ${Python3_EXECUTABLE} ${MAC_E2E_DIR}/shared_dir.py make ${CMAKE_BINARY_DIR})
  add_test(NAME mac_e2e_shared_dir_remove
    COMMAND ${Python3_EXECUTABLE} ${MAC_E2E_DIR}/shared_dir.py remove ${CMAKE_BINARY_DIR})
  set_tests_properties(mac_e2e_shared_dir_make PROPERTIES FIXTURES_SETUP mac_shared)
  set_tests_properties(mac_e2e_shared_dir_remove PROPERTIES FIXTURES_CLEANUP mac_shared)

  wrapper_python_test_classes(mac_e2e ${MAC_E2E_DIR} FIXTURES e2e mac_e2e mac_shared
    ENVIRONMENT "${MAC_E2E_ENV}")
endif()
# The core tests' own look at the shared directory must not remove a level
# that the end-to-end tests rely on.
if(TEST mac_e2e_shared_dir_make)
  set_tests_properties(mac_core_tests PROPERTIES FIXTURES_REQUIRED mac_shared)
endif()
