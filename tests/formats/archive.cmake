# Field readers, markers, property buffer and p2 archive extraction.
wrapper_gtest(formats_fields_test streamutils_test.cpp markers_test.cpp propsbuffer_test.cpp)
target_link_libraries(formats_fields_test PRIVATE formats)
