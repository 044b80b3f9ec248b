// The most heap a benchmark's conversion held. A benchmark built with heap_peak.cc counts every
// allocation of the process; HeapPeak measures from the moment it is made.
#pragma once

#include <cstddef>

namespace conv::bench {

class HeapPeak {
 public:
  HeapPeak();
  // Heap held at the most above what was live when the measure began.
  std::size_t bytes() const;

 private:
  std::size_t base_;
};

}  // namespace conv::bench
