# Unit tests of the start-up flow's own functions (no wrapper run). They
# link the Linux desktop layer.
if(TARGET extractor AND TARGET linuxdesktop)
  wrapper_gtest(test_extractor_unit
    ${CMAKE_CURRENT_LIST_DIR}/flow_helpers_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/launch_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/javacommand_test.cpp)
  target_link_libraries(test_extractor_unit PRIVATE extractor)
endif()
