# Field readers, markers, property buffer and p2 archive extraction.
wrapper_gtest(formats_fields_test streamutils_test.cpp markers_test.cpp propsbuffer_test.cpp)
target_link_libraries(formats_fields_test PRIVATE formats)

wrapper_gtest(formats_archive_test archive_test.cpp)
target_link_libraries(formats_archive_test PRIVATE formats)
target_compile_definitions(formats_archive_test PRIVATE WRAPPER_LONG_BITS=${WRAPPER_LONG_BITS}
  WRAPPER_SOURCE_FALLBACK="${CMAKE_SOURCE_DIR}")
