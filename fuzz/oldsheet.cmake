slvconv_fuzz(oldsheet_fuzz SOURCES oldsheet_fuzz.cc LIBS conv_oldsheet conv_asv
             SEEDS ${CMAKE_SOURCE_DIR}/tests/data/oldsheet)
