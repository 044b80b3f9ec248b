slvconv_fuzz(formula_fuzz SOURCES formula_fuzz.cc LIBS conv_formula
  SEEDS ${CMAKE_SOURCE_DIR}/tests/data/formula/seeds)
slvconv_fuzz(formula_roundtrip_fuzz SOURCES formula_roundtrip_fuzz.cc LIBS conv_formula
  SEEDS ${CMAKE_SOURCE_DIR}/tests/data/formula/seeds)
