# The downloader against a test HTTP server on 127.0.0.1, linked with a
# recording setProgress instead of the splash window.
if(EXISTS ${CMAKE_SOURCE_DIR}/linux/httpdownloader.cpp)
  wrapper_gtest(httpdownloader_test
    ${CMAKE_SOURCE_DIR}/linux/httpdownloader.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/download_test.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/test_http_server.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/progress_recorder.cpp)
  target_include_directories(httpdownloader_test PRIVATE ${CMAKE_SOURCE_DIR})
  target_link_libraries(httpdownloader_test PRIVATE PkgConfig::CURL Threads::Threads)
endif()
