#include "session/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <filesystem>

#include "session/texts.h"

namespace conv::session {

namespace {

bool is_directory(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Where the destination really lives: a link is written through, as opening it would.
std::string resolve_destination(const std::string& path) {
  std::error_code ec;
  if (std::filesystem::is_symlink(path, ec)) {
    const auto target = std::filesystem::weakly_canonical(path, ec);
    if (!ec) return target.string();
  }
  return path;
}

bool same_ignoring_case(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  }
  return true;
}

mode_t creation_mode() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666 & ~mask;
}

}  // namespace

// Names are told apart without regard to case, as the sheets' own system did: a name that does
// not exist as typed stands for the one file of its folder that it names in another case.
std::string find_ignoring_case(const std::string& path) {
  std::error_code ec;
  if (path.empty() || std::filesystem::exists(std::filesystem::symlink_status(path, ec))) return path;
  const std::filesystem::path p(path);
  const std::filesystem::path folder = p.parent_path().empty() ? std::filesystem::path(".") : p.parent_path();
  const std::string name = p.filename().string();
  std::string found;
  for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string candidate = it->path().filename().string();
    if (!same_ignoring_case(candidate, name)) continue;
    if (!found.empty()) return path;  // more than one: none is meant
    found = candidate;
  }
  return found.empty() ? path : (p.parent_path() / found).string();
}

void EXT_ARQ(std::string& name, std::string_view extension) {
  const std::size_t point = name.find('.');
  if (point == std::string::npos) {
    name += extension;
  } else if (point + 1 == name.size()) {
    name.pop_back();
  }
}

void report_failure(Console& con, std::string_view message, std::size_t width) {
  con.bell();
  con.POS_CUR(text::kStatusRow, text::kMessageColumn);
  con.write_padded(message, width);
  con.wait_key();
}

Files::~Files() {
  if (is_open()) abandon();
}

int Files::ABREARQ(Console& con, const std::string& source, const std::string& destination) {
  const std::string source_path = find_ignoring_case(source);
  source_file_ = is_directory(source_path) ? nullptr : std::fopen(source_path.c_str(), "rb");
  if (source_file_ == nullptr) {
    report_failure(con, text::kSourceMissing, text::kSourceMissingWidth);
    return 0;
  }
  final_path_ = resolve_destination(find_ignoring_case(destination));
  if (std::FILE* probe = std::fopen(final_path_.c_str(), "rb")) {
    existed_ = true;
    con.POS_CUR(text::kQuestionRow, text::kMessageColumn);
    con.write(text::kOverwrite);
    const int answer = con.read_answer();
    std::fclose(probe);
    if (answer == kEndOfInput || std::toupper(answer) == 'N') {
      close_source();
      return 0;
    }
  }
  // A temporary file in the destination's folder, so that it can be renamed into place.
  const std::filesystem::path final_path(final_path_);
  std::filesystem::path folder = final_path.parent_path();
  if (folder.empty()) folder = ".";
  std::string temp_name(1, '.');
  temp_name += final_path.filename().string();
  temp_name += ".XXXXXX";
  temp_path_ = (folder / temp_name).string();
  const int fd = is_directory(final_path_) ? -1 : ::mkstemp(temp_path_.data());
  temp_file_ = fd < 0 ? nullptr : ::fdopen(fd, "wb");
  if (temp_file_ == nullptr) {
    if (fd >= 0) {
      ::close(fd);
      ::unlink(temp_path_.c_str());
    }
    temp_path_.clear();
    report_failure(con, text::kDiskFull, text::kDiskFullWidth);
    close_source();
    return 0;
  }
  source_.emplace(source_file_);
  sink_.emplace(temp_file_);
  return 1;
}

bool Files::source_failed() const { return source_ && source_->failed(); }

void Files::close_source() {
  source_.reset();
  if (source_file_) std::fclose(source_file_);
  source_file_ = nullptr;
}

bool Files::commit() {
  bool ok = sink_->flush();
  sink_.reset();
  ok = std::fflush(temp_file_) == 0 && ok;
  // Keep the mode of the file being replaced; a new file gets the usual mode.
  struct stat st;
  const mode_t mode = existed_ && ::stat(final_path_.c_str(), &st) == 0 ? (st.st_mode & 07777) : creation_mode();
  ok = ::fchmod(::fileno(temp_file_), mode) == 0 && ok;
  ok = ::fsync(::fileno(temp_file_)) == 0 && ok;
  ok = std::fclose(temp_file_) == 0 && ok;
  temp_file_ = nullptr;
  ok = ok && std::rename(temp_path_.c_str(), final_path_.c_str()) == 0;
  if (!ok) ::unlink(temp_path_.c_str());
  temp_path_.clear();
  close_source();
  return ok;
}

void Files::abandon() {
  sink_.reset();
  if (temp_file_) std::fclose(temp_file_);
  temp_file_ = nullptr;
  if (!temp_path_.empty()) ::unlink(temp_path_.c_str());
  temp_path_.clear();
  close_source();
}

int report_unreadable_source(Console& con, Files& files) {
  report_failure(con, text::kSourceUnreadable, text::kSourceErrorWidth);
  files.abandon();
  return 0;
}

int report_native_source(Console& con, Files& files, const std::string& source,
                         sheet::Fault fault) {
  if (fault == sheet::Fault::kNotNativeSheet) {
    const std::string message = con.screen_text_of(source) + std::string(text::kNotNative);
    report_failure(con, message, 0);
  } else if (fault == sheet::Fault::kTruncated && !files.source_failed()) {
    report_failure(con, text::kSourceTruncated, text::kSourceErrorWidth);
  } else {
    report_failure(con, text::kSourceUnreadable, text::kSourceErrorWidth);
  }
  files.abandon();
  return 0;
}

}  // namespace conv::session
