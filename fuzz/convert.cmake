slvconv_fuzz(convert_fuzz SOURCES convert_fuzz.cc LIBS conv_session_batch
  SEEDS ${CMAKE_SOURCE_DIR}/tests/data/batch ${CMAKE_SOURCE_DIR}/tests/data/sheet/seeds)
