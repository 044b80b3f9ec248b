slvconv_fuzz(xlsx_import_fuzz SOURCES xlsx_import_fuzz.cc LIBS conv_xlsx_import PkgConfig::LIBZIP
  SEEDS ${CMAKE_SOURCE_DIR}/tests/data/xlsx_import/seeds)
