slvconv_test(menu_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/menu_test.cc ${CMAKE_CURRENT_LIST_DIR}/files_test.cc
  LIBS conv_session_menu)
