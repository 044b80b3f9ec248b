add_executable(lotus_bench ${CMAKE_CURRENT_SOURCE_DIR}/lotus_bench.cc ${CMAKE_CURRENT_SOURCE_DIR}/heap_peak.cc)
target_include_directories(lotus_bench PRIVATE ${CMAKE_SOURCE_DIR})
target_link_libraries(lotus_bench PRIVATE conv_lotus benchmark::benchmark_main)
