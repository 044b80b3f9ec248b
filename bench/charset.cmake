add_executable(charset_bench ${CMAKE_CURRENT_SOURCE_DIR}/charset_bench.cc)
target_include_directories(charset_bench PRIVATE ${CMAKE_SOURCE_DIR})
target_link_libraries(charset_bench PRIVATE conv_charset benchmark::benchmark_main)
