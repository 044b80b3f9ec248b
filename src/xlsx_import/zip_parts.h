// The parts of a workbook: a zip archive in memory (libzip, loaded when the first is opened) whose XML parts are streamed through
// a parser (expat) a block at a time, with bounds on what any part and all of them may unpack
// to, and on how far a part may unpack beyond its compressed size. No part is ever held whole.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

struct zip;

namespace conv::xlsx_import {

struct Limits {
  std::uint64_t part_bytes = 512ull << 20;   // unpacked, any one part
  std::uint64_t total_bytes = 1024ull << 20; // unpacked, all parts read
  std::uint64_t ratio = 250;                 // unpacked bytes per compressed byte ...
  std::uint64_t ratio_after = 16ull << 20;   // ... once a part has unpacked this much
};

// Why a part could not be read to its end.
enum class PartFault : std::uint8_t {
  kNone,
  kMissing,    // no such part
  kDamaged,    // the archive could not unpack it (bad data, a wrong checksum)
  kTooLarge,   // a bound of Limits was passed: a zip bomb, or a part too large to be a sheet
  kDoctype,    // a document type declaration: refused outright, with its entities
  kMalformed,  // XML that is not well formed
  kStopped,    // the handler stopped, with its own reason
};

// What a part's XML is told; names without their namespace prefix.
class XmlHandler {
 public:
  virtual ~XmlHandler() = default;
  virtual void start(std::string_view name, const char** attributes) = 0;
  virtual void end(std::string_view name) = 0;
  virtual void text(std::string_view) {}
  // The handler's own stop: the parse ends with kStopped.
  void stop() { stopped_ = true; }
  bool stopped() const { return stopped_; }

 private:
  bool stopped_ = false;
};

// The value of an attribute by its name without prefix; nullptr when absent.
const char* attribute(const char** attributes, std::string_view name);

class Archive {
 public:
  // Whether the zip reader could be loaded (it is loaded when first needed).
  static bool reader_available();
  // Opens the archive in `bytes`, which must outlive it. false: not a zip archive.
  bool open(std::span<const std::uint8_t> bytes);
  ~Archive();
  bool has(const std::string& name) const;
  // Streams the part through `handler`.
  PartFault parse(const std::string& name, XmlHandler& handler);
  std::uint64_t unpacked() const { return total_; }
  Limits limits;

 private:
  ::zip* zip_ = nullptr;
  std::uint64_t total_ = 0;
};

// A part name relative to the part `from` that names it ("xl/workbook.xml" and
// "worksheets/sheet1.xml" give "xl/worksheets/sheet1.xml"; a leading "/" starts at the root).
std::string resolve_part(std::string_view from, std::string_view target);

}  // namespace conv::xlsx_import
