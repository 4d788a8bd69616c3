# The race of the exit-time clean-up and a commit: a probe built on the
# flow's units (commit_probe) and the test that runs it again and again.
if(TARGET extractor AND NOT APPLE)
  add_executable(commit_probe ${CMAKE_CURRENT_LIST_DIR}/commit_probe.cpp)
  target_compile_options(commit_probe PRIVATE ${WRAPPER_WARNINGS})
  target_include_directories(commit_probe PRIVATE ${CMAKE_SOURCE_DIR})
  target_link_libraries(commit_probe PRIVATE extractor)
  wrapper_gtest(commit_race_test ${CMAKE_CURRENT_LIST_DIR}/commit_race_test.cpp
                ${CMAKE_SOURCE_DIR}/tests/core/testsupport.cpp)
  target_include_directories(commit_race_test PRIVATE ${CMAKE_SOURCE_DIR})
  target_link_libraries(commit_race_test PRIVATE core)
  target_compile_definitions(commit_race_test PRIVATE COMMIT_PROBE_PATH="$<TARGET_FILE:commit_probe>")
  add_dependencies(commit_race_test commit_probe)
endif()
