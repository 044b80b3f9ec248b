slvconv_fuzz(lotus_fuzz SOURCES lotus_fuzz.cc LIBS conv_lotus
             SEEDS ${CMAKE_SOURCE_DIR}/tests/data/lotus/seeds ${SLVCONV_SHARED_DATA}/wks)
