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

# The built binaries, loaded through the framework's hosting: this binary links the hosting copy
# of the framework (and the parameter table), not the plug-in's shared code.
file(GLOB BRIMVALE_HOST_TEST_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/host/*.cpp)
if(BRIMVALE_HOST_TEST_SOURCES)
  add_executable(brimvale_host_tests ${BRIMVALE_HOST_TEST_SOURCES} ${CMAKE_CURRENT_SOURCE_DIR}/support/JuceTestMain.cpp)
  target_link_libraries(brimvale_host_tests PRIVATE brimvale_hosting_framework GTest::gtest)
  target_include_directories(brimvale_host_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
  brimvale_warnings(brimvale_host_tests)
  gtest_discover_tests(brimvale_host_tests DISCOVERY_TIMEOUT 120 PROPERTIES ENVIRONMENT "BRIMVALE_TEST_OUTPUT=${CMAKE_BINARY_DIR}/test-output")
  add_dependencies(brimvale_host_tests Brimvale_VST3 Brimvale_LV2)
  # The VST3 binary sits two levels below its bundle folder; the LV2 binary directly in its own.
  target_compile_definitions(brimvale_host_tests PRIVATE
    "BRIMVALE_VST3_BINARY=\"$<TARGET_FILE:Brimvale_VST3>\""
    "BRIMVALE_LV2_BINARY=\"$<TARGET_FILE:Brimvale_LV2>\""
    "BRIMVALE_STATE_CORPUS=\"${CMAKE_CURRENT_SOURCE_DIR}/fuzz/corpus/state\""
    "BRIMVALE_VERSION=\"${PROJECT_VERSION}\""
    "BRIMVALE_LV2_URI=\"${BRIMVALE_LV2_URI}\"")
endif()

# What the shipped binaries export: their entry points and nothing else.
find_program(BRIMVALE_NM NAMES nm)
if(BRIMVALE_NM AND CMAKE_SYSTEM_NAME STREQUAL "Linux")
  add_test(NAME Exports.Vst3BinaryExportsOnlyItsEntryPoints
           COMMAND ${CMAKE_COMMAND} -DNM=${BRIMVALE_NM} "-DBINARY=$<TARGET_FILE:Brimvale_VST3>"
                   "-DEXPECTED=GetPluginFactory;ModuleEntry;ModuleExit"
                   -P ${CMAKE_CURRENT_SOURCE_DIR}/packaging/CheckExports.cmake)
  add_test(NAME Exports.Lv2BinaryExportsOnlyItsEntryPoints
           COMMAND ${CMAKE_COMMAND} -DNM=${BRIMVALE_NM} "-DBINARY=$<TARGET_FILE:Brimvale_LV2>"
                   "-DEXPECTED=lv2_descriptor;lv2ui_descriptor"
                   -P ${CMAKE_CURRENT_SOURCE_DIR}/packaging/CheckExports.cmake)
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

# The installed LV2 description, read by a Turtle parser (serd).
find_package(PkgConfig)
if(PkgConfig_FOUND)
  pkg_check_modules(SERD IMPORTED_TARGET serd-0)
endif()
if(TARGET PkgConfig::SERD)
  add_executable(brimvale_lv2ttl_tests ${CMAKE_CURRENT_SOURCE_DIR}/tools/lv2ttl/DspTtlTest.cpp)
  target_link_libraries(brimvale_lv2ttl_tests PRIVATE brimvale_core PkgConfig::SERD GTest::gtest GTest::gtest_main)
  brimvale_warnings(brimvale_lv2ttl_tests)
  add_dependencies(brimvale_lv2ttl_tests Brimvale_LV2)
  target_compile_definitions(brimvale_lv2ttl_tests PRIVATE
    "BRIMVALE_LV2_TTL=\"$<TARGET_FILE_DIR:Brimvale_LV2>/dsp.ttl\""
    "BRIMVALE_LV2_URI=\"${BRIMVALE_LV2_URI}\"")
  gtest_discover_tests(brimvale_lv2ttl_tests DISCOVERY_TIMEOUT 60)
else()
  message(WARNING "serd (libserd-dev) not found: the LV2 description is not checked")
endif()
