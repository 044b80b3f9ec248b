// Native sheets with formulas, built cell by cell for the workbook tests and the driver: each
// formula compiled by the sheet's own compiler, each value stored as given.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "formula/code.h"
#include "formula/compiler.h"
#include "sheet/byte_stream.h"
#include "sheet/cell_record.h"
#include "sheet/header.h"
#include "sheet/settings.h"

namespace conv::test {

class NativeBuilder {
 public:
  NativeBuilder() { sheet::INICIALI(settings); }

  sheet::Settings settings;

  // A formula cell of `kind` with its stored value: a number text for kind 0, up to ten
  // characters for kind 1, "1" or "0" for kind 2, six digits DDMMYY for kind 3. `marks` are
  // added to the kind byte (error, not available, locked).
  void formula(int row, int column, std::string_view text, int kind, std::string_view value,
               std::uint8_t format = 0, std::uint8_t marks = 0, int alignment = 0) {
    sheet::Work w{};
    w[sheet::kKindByte] = static_cast<std::uint8_t>(kind | marks);
    w[sheet::kFormatByte] = format;
    std::uint8_t* v = w.data() + sheet::kValueArea;
    switch (kind) {
      case sheet::kNumber: sheet::ASCBCD(value, v); break;
      case sheet::kLogical: v[0] = value == "1" ? 1 : 0; break;
      default:
        for (std::size_t i = 0; i < value.size() && i < sheet::kValueLength; ++i) {
          v[i] = static_cast<std::uint8_t>(value[i]);
        }
    }
    formula::Compiler cc;
    cc.EXPRQV(text, std::span(w).subspan(sheet::kCodeArea, formula::kCodeAreaSize));
    if (cc.DECT_ERR != 0) throw std::runtime_error("does not compile: " + std::string(text));
    sheet::set_size(w, sheet::kCodeArea + cc.code_length(), alignment);
    put(row, column, w);
  }

  void number(int row, int column, std::string_view text, std::uint8_t format = 0, std::uint8_t marks = 0) {
    sheet::Work w{};
    sheet::build_number_cell(w, text);
    w[sheet::kKindByte] = static_cast<std::uint8_t>(w[sheet::kKindByte] | marks);
    w[sheet::kFormatByte] = format;
    put(row, column, w);
  }

  void text(int row, int column, std::string_view text, bool repeated = false, int alignment = 0,
            std::uint8_t marks = 0) {
    sheet::Work w{};
    sheet::build_text_cell(w, text);
    if (repeated) w[sheet::kFormatByte] = sheet::kRepeatPrefix;
    w[sheet::kKindByte] = static_cast<std::uint8_t>(w[sheet::kKindByte] | marks);
    w[sheet::kSizeByte] = static_cast<std::uint8_t>((w[sheet::kSizeByte] & 0xF8) | alignment);
    put(row, column, w);
  }

  // The whole file: header, cells, marker, graphs, settings.
  std::vector<std::uint8_t> bytes() {
    sheet::MemorySink out;
    sheet::NativeHeader header;
    header.GRV_HEAD(out);
    out.write(cells_.bytes());
    sheet::GRV_INT(out, 0);
    sheet::GRV_INT(out, 0);
    sheet::GRV_GRAF(out, settings);
    sheet::GRV_VAR(out, settings);
    return out.bytes();
  }

 private:
  void put(int row, int column, const sheet::Work& w) {
    sheet::GRV_INT(cells_, row);
    sheet::GRV_INT(cells_, column);
    sheet::GRV_CEL(cells_, w);
  }
  sheet::MemorySink cells_;
};

}  // namespace conv::test
