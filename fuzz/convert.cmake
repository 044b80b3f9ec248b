slvconv_fuzz(convert_fuzz SOURCES convert_fuzz.cc LIBS conv_conversions
  SEEDS ${CMAKE_SOURCE_DIR}/tests/data/batch ${CMAKE_SOURCE_DIR}/tests/data/sheet/seeds)
