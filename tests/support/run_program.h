// A program run as a user runs it, for the tests that run slvconv (or a driver of their own)
// as a process: in a temporary folder, with the standard streams it is given, read back when
// it has ended. Every such test starts its program through here.
#pragma once

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "support/fixtures.h"
#include "support/no_tmpfile.h"

namespace conv::test {

struct Outcome {
  int status = -1;  // the exit status, or 128 + the signal that ended it
  std::string out, err;

  Bytes out_bytes() const { return Bytes(out.begin(), out.end()); }
};

struct RunOptions {
  std::string program = SLVCONV_PROGRAM;  // the program to run
  std::string input = "/dev/null";  // standard input: a path
  std::string output{};             // standard output: a path; empty for a file read back
  bool named = false;               // the kernel refuses files without a name
  bool unprivileged = false;        // run as the user nobody where the tests run as root
  long file_size_limit = -1;        // RLIMIT_FSIZE in bytes, where >= 0
  unsigned timeout_seconds = 60;    // a program that hangs ends with SIGALRM after this long
};

// The user the program runs as where `unprivileged` is asked and the tests run as root.
constexpr uid_t kNobody = 65534;

inline std::string text_of(const Bytes& b) { return std::string(b.begin(), b.end()); }

// Started in `folder`; the exit status 120 to 122 tells that the child could not be set up.
inline pid_t start_program(const TempDir& folder, const std::vector<std::string>& args, const RunOptions& o = {}) {
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(o.program.c_str()));
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  const std::string out = o.output.empty() ? folder.file(".out") : o.output;
  const std::string err = folder.file(".err");
  std::fflush(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int in_fd = ::open(o.input.c_str(), O_RDONLY);
    const int out_fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOCTTY, 0666);
    const int err_fd = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
    if (in_fd < 0 || out_fd < 0 || err_fd < 0 || ::chdir(folder.path().c_str()) != 0) ::_exit(120);
    if (o.named && !refuse_unnamed_files()) ::_exit(122);
    if (o.unprivileged && ::geteuid() == 0 && (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)) ::_exit(122);
    if (o.file_size_limit >= 0) {
      const rlimit limit{static_cast<rlim_t>(o.file_size_limit), static_cast<rlim_t>(o.file_size_limit)};
      if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(122);
    }
    ::dup2(in_fd, 0);
    ::dup2(out_fd, 1);
    ::dup2(err_fd, 2);
    ::alarm(o.timeout_seconds);  // a program that hangs ends, and its test fails instead of waiting
    ::execv(o.program.c_str(), argv.data());
    ::_exit(121);
  }
  return pid;
}

inline Outcome finish_program(const TempDir& folder, pid_t pid) {
  Outcome r;
  int status = 0;
  if (pid > 0 && ::waitpid(pid, &status, 0) == pid) {
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : WIFSIGNALED(status) ? 128 + WTERMSIG(status) : -1;
  }
  std::error_code ec;
  if (std::filesystem::exists(folder.file(".out"), ec)) r.out = text_of(read_file(folder.file(".out")));
  r.err = text_of(read_file(folder.file(".err")));
  std::filesystem::remove(folder.file(".out"), ec);
  std::filesystem::remove(folder.file(".err"), ec);
  return r;
}

inline Outcome run_program(const TempDir& folder, const std::vector<std::string>& args, const RunOptions& o = {}) {
  return finish_program(folder, start_program(folder, args, o));
}

// Names in the folder (recursively, relative to it) other than the driver's own.
inline std::vector<std::string> names_in(const TempDir& folder, const std::string& under = "") {
  std::vector<std::string> names;
  std::error_code ec;
  for (auto it = std::filesystem::recursive_directory_iterator(folder.path() + "/" + under, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    const std::string name = it->path().lexically_relative(folder.path()).string();
    if (name != ".out" && name != ".err") names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace conv::test
