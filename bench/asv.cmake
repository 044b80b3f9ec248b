add_executable(asv_bench ${CMAKE_CURRENT_SOURCE_DIR}/asv_bench.cc)
target_include_directories(asv_bench PRIVATE ${CMAKE_SOURCE_DIR})
target_link_libraries(asv_bench PRIVATE conv_asv benchmark::benchmark_main)
