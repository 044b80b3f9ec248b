// Workbooks for the tests, made of their parts by the zip library in memory.
#pragma once

#include <zip.h>

#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace conv::test {

using ZipParts = std::map<std::string, std::string>;  // name in the archive -> its bytes

// A zip archive of `parts`.
inline std::vector<std::uint8_t> zip_of(const ZipParts& parts) {
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* src = zip_source_buffer_create(nullptr, 0, 0, &error);
  zip_source_keep(src);
  zip_t* z = zip_open_from_source(src, ZIP_TRUNCATE, &error);
  for (const auto& [name, text] : parts) {
    zip_file_add(z, name.c_str(), zip_source_buffer(z, text.data(), text.size(), 0), ZIP_FL_OVERWRITE);
  }
  zip_close(z);
  zip_source_open(src);
  zip_source_seek(src, 0, SEEK_END);
  std::vector<std::uint8_t> out(static_cast<std::size_t>(zip_source_tell(src)));
  zip_source_seek(src, 0, SEEK_SET);
  zip_source_read(src, out.data(), out.size());
  zip_source_close(src);
  zip_source_free(src);
  zip_error_fini(&error);
  return out;
}

}  // namespace conv::test
