# wrapper-mac: the Cocoa entry (main.mm) around the start-up flow built with
# the macOS passages. On a Mac it is the program of an application bundle
# (X.app/Contents/MacOS/wrapper-mac, its Params section in
# X.app/Contents/Resources/AppParams.excludefromsigning).
if(TARGET extractor_mac AND TARGET macmain)
  add_executable(wrapper_mac $<TARGET_OBJECTS:macmain>)
  set_target_properties(wrapper_mac PROPERTIES OUTPUT_NAME wrapper-mac
    RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
  target_link_libraries(wrapper_mac PRIVATE extractor_mac macdesktop)
endif()
