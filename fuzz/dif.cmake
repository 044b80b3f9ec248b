slvconv_fuzz(dif_fuzz SOURCES dif_fuzz.cc LIBS conv_dif
             SEEDS ${CMAKE_SOURCE_DIR}/tests/data/dif ${SLVCONV_SHARED_DATA}/dif)
