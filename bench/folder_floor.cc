// What the kernel alone needs to give N new files to one folder the way slvconv writes them:
// a file without a name in the folder, one write of the bytes, fsync, then linkat to its name.
// With one thread and with many, so that the speedup of `slvconv convert -j` over a folder of
// small sheets can be set beside the speedup the file system allows.
// Usage: folder_floor FOLDER FILES BYTES THREADS   (prints the milliseconds taken)
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: folder_floor FOLDER FILES BYTES THREADS\n");
    return 2;
  }
  const std::string folder = argv[1];
  const int files = std::atoi(argv[2]);
  const std::vector<char> bytes(static_cast<std::size_t>(std::atol(argv[3])), 'x');
  const int threads = std::atoi(argv[4]);
  std::atomic<int> next{0};
  std::atomic<bool> failed{false};
  const auto start = std::chrono::steady_clock::now();
  std::vector<std::thread> pool;
  for (int t = 0; t < threads; ++t) {
    pool.emplace_back([&] {
      for (int i; (i = next++) < files;) {
        const int fd = ::open(folder.c_str(), O_TMPFILE | O_WRONLY, 0644);
        const std::string name = folder + "/f" + std::to_string(i);
        const std::string self = "/proc/self/fd/" + std::to_string(fd);
        if (fd < 0 || ::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()) ||
            ::fsync(fd) != 0 || ::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) != 0) {
          failed = true;
        }
        if (fd >= 0) ::close(fd);
      }
    });
  }
  for (std::thread& t : pool) t.join();
  const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  if (failed) {
    std::perror("folder_floor");
    return 1;
  }
  std::printf("%.1f\n", ms);
  return 0;
}
