#include "batch/job_steps.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>

#include "conversions/conversions.h"
#include "sheet/header.h"

namespace conv::batch {

Edition edition_of(sheet::ByteSource& in) {
  sheet::HeaderBytes head{};
  const std::size_t n = in.read(head);
  if (!in.rewind()) return Edition::kUnreadable;
  // The whole identification text, byte for byte (the format's probe): the header's own
  // comparison stops at a NUL, so a file that starts with zeros would pass it.
  if (n < sheet::kHeaderSize || !conversions::format_info(conversions::Format::kNative).probe(head)) {
    return Edition::kOlder;
  }
  sheet::MemorySource header_in(head);
  sheet::NativeHeader header;
  return header.EHDR_QV2(header_in) == 1 ? Edition::kCurrent : Edition::kOlder;
}

bool name_taken(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

int keep_time(const std::string& source, const std::string& destination) {
  struct stat st;
  if (::stat(source.c_str(), &st) != 0) return errno;
  const timespec times[2] = {{0, UTIME_OMIT}, st.st_mtim};
  return ::utimensat(AT_FDCWD, destination.c_str(), times, 0) == 0 ? 0 : errno;
}

}  // namespace conv::batch
