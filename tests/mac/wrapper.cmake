# The core services with their macOS passages (core_mac), run inside a
# throwaway GNUstep environment.
add_executable(mac_core_tests ${MAC_TEST_DIR}/coremac_test.cpp ${CMAKE_SOURCE_DIR}/tests/core/testsupport.cpp)
target_compile_options(mac_core_tests PRIVATE ${WRAPPER_WARNINGS})
target_link_libraries(mac_core_tests PRIVATE core_mac GTest::gtest_main testfiles)
add_test(NAME mac_core_tests COMMAND ${MAC_GUI_RUN} $<TARGET_FILE:mac_core_tests>)
set_tests_properties(mac_core_tests PROPERTIES TIMEOUT 120)
