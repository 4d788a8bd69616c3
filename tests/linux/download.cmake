# The downloader against a test HTTP server on 127.0.0.1, linked with a
# recording setProgress instead of the splash window.
if(EXISTS ${CMAKE_SOURCE_DIR}/linux/httpdownloader.cpp)
  wrapper_gtest(httpdownloader_test
    ${CMAKE_SOURCE_DIR}/linux/httpdownloader.cpp
    ${CMAKE_SOURCE_DIR}/linux/curlapi.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/download_test.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/test_http_server.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/progress_recorder.cpp)
  target_include_directories(httpdownloader_test PRIVATE ${CMAKE_SOURCE_DIR})
  # libcurl is not linked: the downloader opens it itself.
  target_include_directories(httpdownloader_test SYSTEM PRIVATE
    $<TARGET_PROPERTY:PkgConfig::CURL,INTERFACE_INCLUDE_DIRECTORIES>)
  target_link_libraries(httpdownloader_test PRIVATE core Threads::Threads ${CMAKE_DL_LIBS})
endif()
