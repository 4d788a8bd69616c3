# The splash window: its drawing read back from a private Xvfb, its threads,
# and the layer without a display.
if(TARGET linuxdesktop)
  set(SPLASH_TEST_HELPERS
    ${CMAKE_CURRENT_SOURCE_DIR}/splash_x.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/png_fixture.cpp)
  foreach(t splash_test splash_threads_test splash_lost_test)
    wrapper_gtest(${t} ${CMAKE_CURRENT_SOURCE_DIR}/${t}.cpp ${SPLASH_TEST_HELPERS}
      ${CMAKE_CURRENT_SOURCE_DIR}/xvfb_server.cpp)
    target_compile_definitions(${t} PRIVATE PNG_FIXTURE_DIR="${CMAKE_CURRENT_BINARY_DIR}/png_fixtures")
    # The tests read the window back themselves: they link libX11.
    target_link_libraries(${t} PRIVATE linuxdesktop PkgConfig::X11)
    add_dependencies(${t} linux_png_fixtures)
  endforeach()
  wrapper_gtest(splash_nodisplay_test ${CMAKE_CURRENT_SOURCE_DIR}/splash_nodisplay_test.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/splash_x.cpp)
  target_link_libraries(splash_nodisplay_test PRIVATE linuxdesktop PkgConfig::X11)
endif()

# The layer with libX11 and libcurl unloadable; links neither of them.
if(TARGET linuxdesktop)
  wrapper_gtest(desktop_unloadable_test ${CMAKE_CURRENT_SOURCE_DIR}/unloadable_test.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/test_http_server.cpp)
  target_link_libraries(desktop_unloadable_test PRIVATE linuxdesktop)
endif()
