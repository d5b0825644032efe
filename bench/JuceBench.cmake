# The whole processBlock, through the real processor.
file(GLOB BRIMVALE_PLUGIN_BENCH CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/plugin/*.cpp)
if(BRIMVALE_PLUGIN_BENCH)
  add_executable(brimvale_bench_processor ${BRIMVALE_PLUGIN_BENCH})
  target_link_libraries(brimvale_bench_processor PRIVATE brimvale_framework benchmark::benchmark)
  brimvale_warnings(brimvale_bench_processor)
endif()
