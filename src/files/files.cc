#include "files/files.h"

#include <fcntl.h>
#include <stdio.h>
#include <limits.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <filesystem>

#include "os/fatal_signals.h"
#include "console/texts.h"

namespace conv::files {

namespace {

bool is_directory(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Where the destination really lives: a link is written through, as opening it would.
// A link that leads nowhere names the file it would lead to.
std::string resolve_destination(const std::string& path) {
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::path p(path);
  for (int hops = 0; hops < 40 && fs::is_symlink(p, ec); ++hops) {
    const fs::path target = fs::read_symlink(p, ec);
    if (ec) return path;
    p = target.is_absolute() ? target : p.parent_path() / target;
  }
  const fs::path real = fs::weakly_canonical(p, ec);
  return ec ? path : real.string();
}

bool same_ignoring_case(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  }
  return true;
}

constexpr char kOwnFds[] = "/proc/self/fd";

// ".NAME", cut so that ".NAME.XXXXXX" keeps within the folder's limit of a name, and never in
// the middle of a UTF-8 character.
std::string temp_prefix(int folder_fd, const std::string& name) {
  long limit = ::fpathconf(folder_fd, _PC_NAME_MAX);
  if (limit <= 0 || limit > NAME_MAX) limit = NAME_MAX;
  constexpr std::size_t kAround = 1 + 7;  // the point before, ".XXXXXX" after
  std::size_t keep = std::min(name.size(), static_cast<std::size_t>(limit) - kAround);
  while (keep > 0 && keep < name.size() && (static_cast<unsigned char>(name[keep]) & 0xC0) == 0x80) --keep;
  std::string prefix(1, '.');
  prefix.append(name, 0, keep);
  return prefix;
}

std::uint64_t random_bits() {
  std::uint64_t bits = 0;
  if (::getrandom(&bits, sizeof bits, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof bits)) {
    bits = static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
           (static_cast<std::uint64_t>(::getpid()) << 40);
  }
  return bits;
}

// Tries PREFIX.XXXXXX (six letters or digits at random) with `make` until a name is free; the
// result of `make` (-1 and errno on failure), the name tried last in `name`.
template <class Make>
int with_fresh_name(const std::string& prefix, std::string& name, Make make) {
  constexpr std::string_view kLetters = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::uint64_t bits = random_bits();
    name = prefix + ".";
    for (int i = 0; i < 6; ++i, bits /= kLetters.size()) name += kLetters[bits % kLetters.size()];
    const int made = make(name);
    if (made >= 0 || errno != EEXIST) return made;
  }
  errno = EEXIST;
  return -1;
}

// The mask can only be read by setting it: read once, so that conversions on other threads never
// see it cleared (nor leave it so, one clearing it while another reads it).
mode_t creation_mode() {
  static const mode_t mask = [] {
    const mode_t m = ::umask(0);
    ::umask(m);
    return m;
  }();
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

void report_failure(console::Console& con, std::string_view message, std::size_t width) {
  con.bell();
  con.POS_CUR(console::text::kStatusRow, console::text::kMessageColumn);
  con.write_padded(message, width);
  con.wait_key();
}

Files::~Files() {
  if (is_open()) abandon();
}

FileStatus Files::open_source(const std::string& path) {
  if (is_directory(path)) return {FileFault::kSourceMissing, EISDIR};
  source_file_ = std::fopen(path.c_str(), "rb");
  if (source_file_ == nullptr) return {FileFault::kSourceMissing, errno};
  source_.emplace(source_file_, rules_.stop);
  return {};
}

FileStatus Files::open_destination(const std::string& path, const std::function<bool()>& replace_existing) {
  // Whether it exists is asked of its folder: opening a fifo would wait for a writer. One look
  // at the name for what is not a link (many conversions into one folder wait on each other's
  // looks); a link is followed to what it names.
  struct stat st;
  existed_ = ::lstat(path.c_str(), &st) == 0;
  if (!existed_ && errno != ENOENT) {  // a name too long, a link loop, a folder that cannot be entered
    const int error = errno;
    close_source();
    return {FileFault::kDestination, error};
  }
  final_path_ = path;
  bool asked = false;  // replace_existing was asked, and said yes
  if (existed_ && S_ISLNK(st.st_mode)) {
    if (::stat(path.c_str(), &st) != 0) {
      // A link that leads nowhere is a name taken all the same; one that cannot be followed
      // (a loop) is no place to write.
      if (errno != ENOENT) {
        const int error = errno;
        close_source();
        return {FileFault::kDestination, error};
      }
      if (rules_.dangling_link_taken) {
        if (!replace_existing()) {
          close_source();
          return {FileFault::kNotReplaced, EEXIST};
        }
        asked = true;
      }
      existed_ = false;
    }
    final_path_ = resolve_destination(path);
    if (existed_) existed_ = ::stat(final_path_.c_str(), &st) == 0;
  }
  const std::filesystem::path final_path(final_path_);
  final_name_ = final_path.filename().string();
  const std::filesystem::path folder = final_path.has_parent_path() ? final_path.parent_path() : std::filesystem::path(".");
  const auto fail = [this](int error) {
    close_destination();
    close_source();
    return FileStatus{FileFault::kDestination, error};
  };

  if (existed_ && !asked && !replace_existing()) {
    close_source();
    return {FileFault::kNotReplaced, EEXIST};
  }
  if (existed_ && S_ISDIR(st.st_mode)) return fail(EISDIR);
  if (final_name_.empty() || final_name_ == "." || final_name_ == "..") return fail(EISDIR);
  if (existed_ && !S_ISREG(st.st_mode)) {
    const int fd = ::open(final_path_.c_str(), O_WRONLY | O_TRUNC | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return fail(errno);
    direct_ = true;
    return take_destination(fd) ? FileStatus{} : fail(errno);
  }
  // Refused where opening it for writing would be refused, whoever owns the folder.
  if (existed_ && ::faccessat(AT_FDCWD, final_path_.c_str(), W_OK, AT_EACCESS) != 0) return fail(errno);

  folder_fd_ = ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (folder_fd_ < 0) return fail(errno);
  int fd = -1;
  if (::access(kOwnFds, X_OK) == 0) {  // an unnamed file is given its name through /proc
    fd = ::openat(folder_fd_, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
  }
  if (fd >= 0) {
    unnamed_ = true;
  } else {
    const os::fatal::Hold hold;
    fd = with_fresh_name(temp_prefix(folder_fd_, final_name_), temp_name_, [this](const std::string& name) {
      return ::openat(folder_fd_, name.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0600);
    });
    if (fd < 0) {
      const int error = errno;
      temp_name_.clear();  // not ours: nothing was made
      return fail(error);
    }
    removal_slot_ = os::fatal::add_removal(folder_fd_, temp_name_);
  }
  return take_destination(fd) ? FileStatus{} : fail(errno);
}

bool Files::take_destination(int fd) {
  temp_file_ = ::fdopen(fd, "wb");
  if (temp_file_ == nullptr) {
    const int error = errno;
    ::close(fd);
    errno = error;
    return false;
  }
  sink_.emplace(temp_file_, rules_.stop);
  return true;
}

int Files::ABREARQ(console::Console& con, const std::string& source, const std::string& destination) {
  if (!open_source(find_ignoring_case(source))) {
    report_failure(con, console::text::kSourceMissing, console::text::kSourceMissingWidth);
    return 0;
  }
  const FileStatus opened = open_destination(find_ignoring_case(destination), [&con] {
    con.POS_CUR(console::text::kQuestionRow, console::text::kMessageColumn);
    con.write(console::text::kOverwrite);
    const int answer = con.read_answer();
    return answer != console::kEndOfInput && std::toupper(answer) != 'N';
  });
  if (opened.fault == FileFault::kNotReplaced) return 0;
  if (!opened) {
    report_failure(con, console::text::kDiskFull, console::text::kDiskFullWidth);
    return 0;
  }
  screen_ = &con;
  return 1;
}

bool Files::source_failed() const { return source_ && source_->failed(); }

void Files::close_source() {
  source_.reset();
  if (source_file_) std::fclose(source_file_);
  source_file_ = nullptr;
  screen_ = nullptr;
}

bool Files::close_destination() {
  sink_.reset();
  bool closed = true;
  if (temp_file_) closed = std::fclose(temp_file_) == 0;
  temp_file_ = nullptr;
  if (!temp_name_.empty()) ::unlinkat(folder_fd_, temp_name_.c_str(), 0);
  temp_name_.clear();
  os::fatal::release(removal_slot_);  // after the removal, so that a signal in between finds it
  removal_slot_ = os::fatal::kNoSlot;
  if (folder_fd_ >= 0) ::close(folder_fd_);
  folder_fd_ = -1;
  unnamed_ = direct_ = existed_ = false;
  return closed;
}

FileStatus Files::commit() {
  bool ok = sink_->flush();
  int error = ok ? 0 : sink_->error() != 0 ? sink_->error() : EIO;
  sink_.reset();
  const auto check = [&](bool done) {
    if (!done && ok) error = errno;
    ok = ok && done;
  };
  check(std::fflush(temp_file_) == 0);
  FileStatus placed;
  if (direct_) {
    check(close_destination());
  } else {
    const int fd = ::fileno(temp_file_);
    // The file being replaced keeps its owner, group and mode where it can; a new file gets
    // the usual mode.
    struct stat st;
    const bool replacing = existed_ && ::stat(final_path_.c_str(), &st) == 0;
    if (replacing && ::fchown(fd, st.st_uid, st.st_gid) != 0 && ::fchown(fd, static_cast<uid_t>(-1), st.st_gid) != 0) {
      // another owner or group than the user's own is not the user's to give
    }
    check(::fchmod(fd, replacing ? (st.st_mode & 07777) : creation_mode()) == 0);
    check(::fsync(fd) == 0);
    if (ok) placed = put_in_place();
    close_destination();
  }
  close_source();
  if (!ok) return {FileFault::kDestination, error};
  return placed;
}

FileStatus Files::put_in_place() {
  // Nothing had the name at the start: where what takes it meanwhile is to be kept, the new
  // file only ever takes a free name.
  const bool keep_taken = !existed_ && rules_.keep_name_taken_meanwhile && !rules_.replace_taken_meanwhile;
  if (unnamed_) {
    const std::string own = std::string(kOwnFds) + "/" + std::to_string(::fileno(temp_file_));
    if (!existed_) {
      if (::linkat(AT_FDCWD, own.c_str(), folder_fd_, final_name_.c_str(), AT_SYMLINK_FOLLOW) == 0) return {};
      if (errno != EEXIST) return {FileFault::kDestination, errno};
      if (keep_taken) return {FileFault::kNotReplaced, EEXIST};
    }
    const os::fatal::Hold hold;
    const int linked = with_fresh_name(temp_prefix(folder_fd_, final_name_), temp_name_, [&](const std::string& name) {
      return ::linkat(AT_FDCWD, own.c_str(), folder_fd_, name.c_str(), AT_SYMLINK_FOLLOW);
    });
    if (linked < 0) {
      temp_name_.clear();
      return {FileFault::kDestination, errno};
    }
    removal_slot_ = os::fatal::add_removal(folder_fd_, temp_name_);
  }
  if (keep_taken) {
    if (::renameat2(folder_fd_, temp_name_.c_str(), folder_fd_, final_name_.c_str(), RENAME_NOREPLACE) == 0) {
      temp_name_.clear();
      return {};
    }
    if (errno == EEXIST) return {FileFault::kNotReplaced, EEXIST};
    if (errno != EINVAL && errno != ENOSYS) return {FileFault::kDestination, errno};
    // A file system that cannot rename without replacing: a second link, which cannot either.
    if (::linkat(folder_fd_, temp_name_.c_str(), folder_fd_, final_name_.c_str(), 0) != 0) {
      return {errno == EEXIST ? FileFault::kNotReplaced : FileFault::kDestination, errno};
    }
    return {};  // the temporary name goes when the destination is closed
  }
  if (::renameat(folder_fd_, temp_name_.c_str(), folder_fd_, final_name_.c_str()) != 0) {
    return {FileFault::kDestination, errno};
  }
  temp_name_.clear();
  return {};
}

void Files::abandon() {
  close_destination();
  close_source();
}

bool open_for_option(console::Console& con, Files& files, const console::Option& option, std::string& source,
                     std::string& destination) {
  EXT_ARQ(source, option.source_extension);
  EXT_ARQ(destination, option.destination_extension);
  if (files.ABREARQ(con, source, destination) == 0) return false;
  con.POS_CUR(console::text::kStatusRow, console::text::kMessageColumn);
  con.write_padded(console::text::kWorking, option.working_width);
  return true;
}

int report_unreadable_source(console::Console& con, Files& files) {
  report_failure(con, console::text::kSourceUnreadable, console::text::kSourceErrorWidth);
  files.abandon();
  return 0;
}

int report_native_source(console::Console& con, Files& files, const std::string& source,
                         sheet::Fault fault) {
  if (fault == sheet::Fault::kNotNativeSheet) {
    const std::string message = con.screen_text_of(source) + std::string(console::text::kNotNative);
    report_failure(con, message, 0);
  } else if (fault == sheet::Fault::kTruncated && !files.source_failed()) {
    report_failure(con, console::text::kSourceTruncated, console::text::kSourceErrorWidth);
  } else {
    report_failure(con, console::text::kSourceUnreadable, console::text::kSourceErrorWidth);
  }
  files.abandon();
  return 0;
}

}  // namespace conv::files
