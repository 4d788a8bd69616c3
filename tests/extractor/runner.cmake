# The runner.cfg launcher. The tests compile the runner unit on its own;
# run mode is checked in child processes that exec runner_probe.
if(EXISTS ${CMAKE_SOURCE_DIR}/extractor/runner.cpp)
  add_executable(runner_probe ${CMAKE_CURRENT_SOURCE_DIR}/runner_probe.cpp)
  target_compile_options(runner_probe PRIVATE ${WRAPPER_WARNINGS})
  wrapper_gtest(runner_test
    ${CMAKE_SOURCE_DIR}/extractor/runner.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/runner_test.cpp)
  target_include_directories(runner_test PRIVATE ${CMAKE_SOURCE_DIR})
  target_compile_definitions(runner_test PRIVATE RUNNER_PROBE_PATH="$<TARGET_FILE:runner_probe>")
  add_dependencies(runner_test runner_probe)
endif()
