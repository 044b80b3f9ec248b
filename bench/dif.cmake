add_executable(dif_bench ${CMAKE_CURRENT_SOURCE_DIR}/dif_bench.cc ${CMAKE_CURRENT_SOURCE_DIR}/heap_peak.cc)
target_include_directories(dif_bench PRIVATE ${CMAKE_SOURCE_DIR})
target_link_libraries(dif_bench PRIVATE conv_dif benchmark::benchmark_main)
