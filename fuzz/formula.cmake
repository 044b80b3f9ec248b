slvconv_fuzz(formula_fuzz SOURCES formula_fuzz.cc LIBS conv_formula
  SEEDS ${CMAKE_SOURCE_DIR}/tests/data/formula/seeds)
# The fuzzer can only steer by the compiler's own branches: instrument the library too.
if(BUILD_FUZZ AND CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  target_compile_options(conv_formula PRIVATE -fsanitize=fuzzer-no-link,address,undefined)
endif()
