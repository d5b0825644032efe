# Tests that need the framework: the processor, real-time safety, and the built plug-in binary
# loaded through the framework's own VST3/LV2 hosting.

add_library(brimvale_test_main STATIC ${CMAKE_CURRENT_SOURCE_DIR}/support/JuceTestMain.cpp)
target_link_libraries(brimvale_test_main PUBLIC brimvale_framework GTest::gtest)
target_include_directories(brimvale_test_main PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})

function(brimvale_juce_test name)
  file(GLOB sources CONFIGURE_DEPENDS ${ARGN})
  if(NOT sources)
    return()
  endif()
  add_executable(${name} ${sources})
  target_link_libraries(${name} PRIVATE brimvale_test_main)
  brimvale_warnings(${name})
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 120 PROPERTIES ENVIRONMENT "BRIMVALE_TEST_OUTPUT=${CMAKE_BINARY_DIR}/test-output")
endfunction()

brimvale_juce_test(brimvale_plugin_tests ${CMAKE_CURRENT_SOURCE_DIR}/plugin/*.cpp)
# Replaces the global allocator to count allocations, so it lives in a binary of its own.
brimvale_juce_test(brimvale_realtime_tests ${CMAKE_CURRENT_SOURCE_DIR}/realtime/*.cpp)

brimvale_juce_test(brimvale_host_tests ${CMAKE_CURRENT_SOURCE_DIR}/host/*.cpp)
if(TARGET brimvale_host_tests)
  add_dependencies(brimvale_host_tests Brimvale_VST3 Brimvale_LV2)
  # The VST3 binary sits two levels below its bundle folder; the LV2 binary directly in its own.
  target_compile_definitions(brimvale_host_tests PRIVATE
    "BRIMVALE_VST3_BINARY=\"$<TARGET_FILE:Brimvale_VST3>\""
    "BRIMVALE_LV2_BINARY=\"$<TARGET_FILE:Brimvale_LV2>\""
    "BRIMVALE_STATE_CORPUS=\"${CMAKE_CURRENT_SOURCE_DIR}/fuzz/corpus/state\"")
endif()

# The editor: its own main starts a private X server (Xvfb) unless DISPLAY is set, so the editor is
# also tested as a real window; the screenshots go to BRIMVALE_TEST_OUTPUT.
file(GLOB BRIMVALE_UI_TEST_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/ui/*.cpp)
find_package(X11)
if(BRIMVALE_UI_TEST_SOURCES AND X11_FOUND)
  add_executable(brimvale_ui_tests ${BRIMVALE_UI_TEST_SOURCES})
  target_link_libraries(brimvale_ui_tests PRIVATE brimvale_framework GTest::gtest X11::X11)
  # Real mouse and keyboard input for the window tests comes through the XTEST extension.
  if(TARGET X11::Xtst)
    target_link_libraries(brimvale_ui_tests PRIVATE X11::Xtst)
    target_compile_definitions(brimvale_ui_tests PRIVATE BRIMVALE_HAVE_XTEST=1)
  endif()
  target_include_directories(brimvale_ui_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
  brimvale_warnings(brimvale_ui_tests)
  # Each test gets an X server of its own (see XDisplay.h): the pointer tests need theirs alone.
  gtest_discover_tests(brimvale_ui_tests DISCOVERY_TIMEOUT 120
                       PROPERTIES ENVIRONMENT "BRIMVALE_TEST_OUTPUT=${CMAKE_BINARY_DIR}/test-output"
                                  ENVIRONMENT_MODIFICATION "BRIMVALE_UI_OWN_DISPLAY=set:1")
endif()

# The update check against a loopback HTTP server inside the test binary, and the update badge.
# Its own main runs the process in a private home (a temporary application-data folder).
add_executable(brimvale_update_tests
  ${CMAKE_CURRENT_SOURCE_DIR}/update/UpdateTestMain.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/update/UpdateCheckTest.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/update/CornerLayerTest.cpp)
target_link_libraries(brimvale_update_tests PRIVATE brimvale_framework GTest::gtest)
target_include_directories(brimvale_update_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
brimvale_warnings(brimvale_update_tests)
gtest_discover_tests(brimvale_update_tests DISCOVERY_TIMEOUT 120
                     PROPERTIES ENVIRONMENT "BRIMVALE_TEST_OUTPUT=${CMAKE_BINARY_DIR}/test-output")
