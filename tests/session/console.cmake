find_package(Threads REQUIRED)
slvconv_test(console_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/console_test.cc LIBS conv_session_io Threads::Threads)
