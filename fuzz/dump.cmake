find_package(nlohmann_json 3 REQUIRED)
slvconv_fuzz(dump_fuzz SOURCES dump_fuzz.cc LIBS conv_dump nlohmann_json::nlohmann_json
  SEEDS ${CMAKE_SOURCE_DIR}/tests/data/sheet/seeds ${CMAKE_SOURCE_DIR}/tests/data/dump/seeds)
