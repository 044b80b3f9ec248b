slvconv_fuzz(xlsx_fuzz SOURCES xlsx_fuzz.cc LIBS conv_xlsx
  SEEDS ${CMAKE_SOURCE_DIR}/tests/data/sheet/seeds ${CMAKE_SOURCE_DIR}/tests/data/dump/seeds
  ${CMAKE_SOURCE_DIR}/tests/data/xlsx/seeds)
