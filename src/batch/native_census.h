// The cells and formulas of a native sheet, counted from its bytes as they pass: the figures of
// a conversion for its record in the report. Only the cell entries are looked at; what a
// reader would refuse ends the count where it is found.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "sheet/byte_stream.h"
#include "sheet/cell_record.h"
#include "sheet/header.h"

namespace conv::batch {

struct NativeFigures {
  std::uint64_t cells = 0;
  std::uint64_t formulas = 0;  // numeric cells whose code is more than a plain constant
};

class NativeCensus {
 public:
  // The next bytes of the sheet, from its first byte on, in pieces of any size.
  void feed(std::span<const std::uint8_t> bytes);
  void reset() { *this = NativeCensus(); }
  const NativeFigures& figures() const { return figures_; }

 private:
  void end_of_entry();

  enum class Part : std::uint8_t { kHeader, kPlace, kRecord, kDone };
  Part part_ = Part::kHeader;
  std::size_t need_ = sheet::kHeaderSize;  // bytes left of the part
  std::size_t have_ = 0;                   // bytes of the place or record gathered
  std::array<std::uint8_t, sheet::kMaxRecord> record_{};
  NativeFigures figures_;
};

// Writes through to `inner`, counting what passes.
class CensusSink final : public sheet::ByteSink {
 public:
  explicit CensusSink(sheet::ByteSink& inner) : inner_(inner) {}
  const NativeCensus& census() const { return census_; }

 protected:
  bool write_block(std::span<const std::uint8_t> bytes) override {
    census_.feed(bytes);
    inner_.write(bytes);
    return !inner_.failed();
  }

 private:
  sheet::ByteSink& inner_;
  NativeCensus census_;
};

// Reads through `inner`, counting what is read. A reader that goes over the sheet more than
// once is counted by its fullest pass.
class CensusSource final : public sheet::ByteSource {
 public:
  explicit CensusSource(sheet::ByteSource& inner) : ByteSource(sheet::kFileBlock), inner_(inner) {}
  NativeFigures figures() const {
    const NativeFigures& now = census_.figures();
    return now.cells >= best_.cells ? now : best_;
  }

 protected:
  std::size_t read_block(std::span<std::uint8_t> into) override {
    const std::size_t n = inner_.read(into);
    census_.feed(into.first(n));
    return n;
  }
  bool seek_start() override {
    best_ = figures();
    census_.reset();
    return inner_.rewind();
  }

 private:
  sheet::ByteSource& inner_;
  NativeCensus census_;
  NativeFigures best_;
};

}  // namespace conv::batch
