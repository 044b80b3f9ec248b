add_executable(oldsheet_bench ${CMAKE_CURRENT_SOURCE_DIR}/oldsheet_bench.cc ${CMAKE_CURRENT_SOURCE_DIR}/heap_peak.cc)
target_include_directories(oldsheet_bench PRIVATE ${CMAKE_SOURCE_DIR})
target_link_libraries(oldsheet_bench PRIVATE conv_oldsheet benchmark::benchmark_main)
