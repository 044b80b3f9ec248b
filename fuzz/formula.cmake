slvconv_fuzz(formula_fuzz SOURCES formula_fuzz.cc LIBS conv_formula
  SEEDS ${CMAKE_SOURCE_DIR}/tests/data/formula/seeds)
