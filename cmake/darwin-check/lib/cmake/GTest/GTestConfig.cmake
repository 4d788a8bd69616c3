# Stand-in for the GoogleTest package of a Mac, for cmake/darwin-check.cmake:
# the two targets the build links, with no files behind them.
if(NOT TARGET GTest::gtest)
  add_library(GTest::gtest INTERFACE IMPORTED)
  add_library(GTest::gtest_main INTERFACE IMPORTED)
  target_link_libraries(GTest::gtest_main INTERFACE GTest::gtest)
endif()
