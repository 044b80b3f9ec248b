find_package(Threads REQUIRED)
add_executable(folder_floor folder_floor.cc)
target_link_libraries(folder_floor PRIVATE Threads::Threads)
