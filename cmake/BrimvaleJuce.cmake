# The JUCE side: the plug-in (VST3, LV2, Standalone), whose shared-code static library also
# carries the framework, compiled once per build tree and linked by the tests and tools. The
# framework's plug-in hosting (and the LV2 libraries it brings) is compiled once more, into a
# library of its own, for the tests that load the built binaries: it never goes into the plug-in.

find_package(JUCE CONFIG REQUIRED)

# Identity. The codes and the LV2 URI identify the plug-in in saved projects: never change them.
set(BRIMVALE_MANUFACTURER_CODE Hlvn)
set(BRIMVALE_PLUGIN_CODE Brmv)
set(BRIMVALE_LV2_URI "https://halvorn.invalid/plugins/brimvale")

juce_add_plugin(Brimvale
  PRODUCT_NAME "Halvorn Brimvale"
  COMPANY_NAME "Halvorn Studio"
  COMPANY_WEBSITE "${BRIMVALE_WEBSITE}"
  COMPANY_EMAIL "support@halvorn.invalid"
  VERSION ${PROJECT_VERSION}
  PLUGIN_MANUFACTURER_CODE ${BRIMVALE_MANUFACTURER_CODE}
  PLUGIN_CODE ${BRIMVALE_PLUGIN_CODE}
  DESCRIPTION "Stereo delay with ten engines"
  FORMATS VST3 LV2 Standalone
  IS_SYNTH FALSE
  NEEDS_MIDI_INPUT FALSE
  NEEDS_MIDI_OUTPUT FALSE
  IS_MIDI_EFFECT FALSE
  EDITOR_WANTS_KEYBOARD_FOCUS FALSE
  COPY_PLUGIN_AFTER_BUILD FALSE
  NEEDS_CURL TRUE
  VST3_CATEGORIES Fx Delay
  LV2URI "${BRIMVALE_LV2_URI}"
  BUNDLE_ID com.halvorn.brimvale)

file(GLOB BRIMVALE_PLUGIN_SOURCES CONFIGURE_DEPENDS
     ${CMAKE_SOURCE_DIR}/source/*.cpp
     ${CMAKE_SOURCE_DIR}/source/ui/*.cpp
     ${CMAKE_SOURCE_DIR}/source/update/*.cpp)
list(REMOVE_ITEM BRIMVALE_PLUGIN_SOURCES ${BRIMVALE_CORE_SOURCES})
target_sources(Brimvale PRIVATE ${BRIMVALE_PLUGIN_SOURCES})
set_source_files_properties(${BRIMVALE_PLUGIN_SOURCES} PROPERTIES COMPILE_OPTIONS "${BRIMVALE_WARNING_OPTIONS}")

file(GLOB BRIMVALE_RESOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/resources/*)
if(BRIMVALE_RESOURCES)
  juce_add_binary_data(brimvale_resources NAMESPACE BrimvaleData SOURCES ${BRIMVALE_RESOURCES})
  target_link_libraries(Brimvale PRIVATE brimvale_resources)
endif()

# Framework settings shared by the plug-in's copy of the framework and the hosting copy.
set(BRIMVALE_JUCE_DEFINITIONS
    JUCE_WEB_BROWSER=0
    JUCE_USE_CURL=1
    JUCE_USE_FLAC=0
    JUCE_USE_OGGVORBIS=0
    JUCE_VST3_CAN_REPLACE_VST2=0
    JUCE_DISPLAY_SPLASH_SCREEN=0
    JUCE_REPORT_APP_USAGE=0
    JUCE_MODAL_LOOPS_PERMITTED=1)

target_compile_definitions(Brimvale
  PUBLIC
    ${BRIMVALE_JUCE_DEFINITIONS}
    "JucePlugin_LV2URI=\"${BRIMVALE_LV2_URI}\""
    "BRIMVALE_WEBSITE=\"${BRIMVALE_WEBSITE}\""
    "BRIMVALE_VERSION=\"${PROJECT_VERSION}\"")

target_link_libraries(Brimvale
  PRIVATE
    juce::juce_audio_utils
    juce::juce_dsp
  PUBLIC
    brimvale_core
    juce::juce_recommended_config_flags)

# Tests and tools link the shared-code library through this target, which also gives them the
# framework's headers and settings (the format wrappers get theirs from the framework itself).
add_library(brimvale_framework INTERFACE)
target_link_libraries(brimvale_framework INTERFACE Brimvale)
target_include_directories(brimvale_framework INTERFACE $<TARGET_PROPERTY:Brimvale,INCLUDE_DIRECTORIES>)
target_compile_definitions(brimvale_framework INTERFACE $<TARGET_PROPERTY:Brimvale,COMPILE_DEFINITIONS>)

# The shipped binaries export their entry points and nothing else: a host that brings its own
# copies of libraries the framework also carries must never bind to ours.
if(CMAKE_SYSTEM_NAME STREQUAL "Linux")
  foreach(format VST3 LV2)
    target_link_options(Brimvale_${format} PRIVATE "-Wl,--version-script=${CMAKE_SOURCE_DIR}/cmake/exports-${format}.map")
    set_property(TARGET Brimvale_${format} APPEND PROPERTY LINK_DEPENDS "${CMAKE_SOURCE_DIR}/cmake/exports-${format}.map")
  endforeach()
endif()
set_target_properties(Brimvale brimvale_core brimvale_dsp PROPERTIES
  CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)

# The framework with its VST3 and LV2 plug-in hosting, for the tests that load the built binaries.
if(BRIMVALE_TESTS)
  add_library(brimvale_hosting STATIC)
  target_link_libraries(brimvale_hosting
    PRIVATE juce::juce_audio_processors
    PUBLIC juce::juce_recommended_config_flags)
  target_compile_definitions(brimvale_hosting PUBLIC
    ${BRIMVALE_JUCE_DEFINITIONS}
    JUCE_PLUGINHOST_VST3=1
    JUCE_PLUGINHOST_LV2=1
    JUCE_STANDALONE_APPLICATION=1)
  if(TARGET juce::pkgconfig_JUCE_IMG_LINUX_DEPS)
    target_link_libraries(brimvale_hosting PRIVATE juce::pkgconfig_JUCE_IMG_LINUX_DEPS)
  endif()
  if(TARGET juce::pkgconfig_JUCE_CURL_LINUX_DEPS) # the shared settings turn the framework's curl on
    target_link_libraries(brimvale_hosting PUBLIC juce::pkgconfig_JUCE_CURL_LINUX_DEPS)
  endif()
  add_library(brimvale_hosting_framework INTERFACE)
  target_link_libraries(brimvale_hosting_framework INTERFACE brimvale_hosting brimvale_core)
  target_include_directories(brimvale_hosting_framework INTERFACE $<TARGET_PROPERTY:brimvale_hosting,INCLUDE_DIRECTORIES>)
  target_compile_definitions(brimvale_hosting_framework INTERFACE $<TARGET_PROPERTY:brimvale_hosting,COMPILE_DEFINITIONS>)
endif()

add_subdirectory(${CMAKE_SOURCE_DIR}/tools ${CMAKE_BINARY_DIR}/tools)

# The framework's LV2 description places choice labels at normalised positions; put them at the
# choice indices the parameter actually takes (and write float bounds as decimals).
add_executable(brimvale-fix-lv2-ttl ${CMAKE_SOURCE_DIR}/tools/lv2ttl/FixLv2Ttl.cpp)
brimvale_warnings(brimvale-fix-lv2-ttl)
add_dependencies(Brimvale_LV2 brimvale-fix-lv2-ttl)
add_custom_command(TARGET Brimvale_LV2 POST_BUILD
  COMMAND brimvale-fix-lv2-ttl "$<TARGET_FILE_DIR:Brimvale_LV2>/dsp.ttl"
  VERBATIM)
