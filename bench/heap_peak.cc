// The global allocation functions, replaced to count what is live. In a file of their own, so
// that no caller sees through them.
#include "bench/heap_peak.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {
std::atomic<std::size_t> live{0}, peak{0};
}  // namespace

void* operator new(std::size_t n) {
  void* p = std::malloc(n + sizeof(std::max_align_t));
  if (p == nullptr) throw std::bad_alloc();
  *static_cast<std::size_t*>(p) = n;
  const std::size_t now = live += n;
  for (std::size_t seen = peak; now > seen && !peak.compare_exchange_weak(seen, now);) {
  }
  return static_cast<char*>(p) + sizeof(std::max_align_t);
}
void operator delete(void* p) noexcept {
  if (p == nullptr) return;
  char* block = static_cast<char*>(p) - sizeof(std::max_align_t);
  live -= *reinterpret_cast<std::size_t*>(block);
  std::free(block);
}
void operator delete(void* p, std::size_t) noexcept { operator delete(p); }

namespace conv::bench {

HeapPeak::HeapPeak() : base_(live) { peak = base_; }
std::size_t HeapPeak::bytes() const { return peak - base_; }

}  // namespace conv::bench
