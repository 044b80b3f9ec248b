slvconv_fuzz(asv_fuzz SOURCES asv_fuzz.cc LIBS conv_asv
  SEEDS ${CMAKE_SOURCE_DIR}/tests/data/asv/seeds ${SLVCONV_SHARED_DATA}/csv)
slvconv_fuzz(native_fuzz SOURCES native_fuzz.cc LIBS conv_asv
  SEEDS ${CMAKE_SOURCE_DIR}/tests/data/sheet/seeds)
