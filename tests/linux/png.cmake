# The PNG loader, read back pixel by pixel on a private Xvfb. The fixtures
# are written at build time by png_fixtures.py into the build folder.
set(PNG_FIXTURE_DIR ${CMAKE_CURRENT_BINARY_DIR}/png_fixtures)
add_custom_command(
  OUTPUT ${PNG_FIXTURE_DIR}/stamp
  COMMAND python3 ${CMAKE_CURRENT_SOURCE_DIR}/png_fixtures.py ${PNG_FIXTURE_DIR}
  DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/png_fixtures.py
  COMMENT "Writing the PNG fixtures")
add_custom_target(linux_png_fixtures DEPENDS ${PNG_FIXTURE_DIR}/stamp)

if(TARGET linuxdesktop)
  wrapper_gtest(png_test
    ${CMAKE_CURRENT_SOURCE_DIR}/png_test.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/png_fixture.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/xvfb_server.cpp)
  target_compile_definitions(png_test PRIVATE PNG_FIXTURE_DIR="${PNG_FIXTURE_DIR}")
  # The test opens its own display: it links libX11 itself.
  target_link_libraries(png_test PRIVATE linuxdesktop PkgConfig::X11)
  add_dependencies(png_test linux_png_fixtures)
endif()
