// Full sheets, 2048 rows by 256 columns, for the conversion benchmarks: one of numbers, one
// mostly of quoted texts, as native files built directly from cell records.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sheet/byte_stream.h"
#include "sheet/cell_record.h"
#include "sheet/header.h"
#include "sheet/settings.h"

namespace conv::bench {

inline std::string number_of(int row, int column) {
  static const char* const kNumbers[] = {"12345.678", "-0.5", "7", "0.015625", "-98765.4321", "3E5"};
  return kNumbers[(row + column) % 6];
}

inline std::string text_of(int row, int column) {
  return "Texto " + std::to_string(row) + "x" + std::to_string(column);
}

// Texts with accented letters (in the sheet's own set), about one character in six.
inline std::string accented_text_of(int row, int column) {
  static const char* const kWords[] = {"Concei\xE7\xE3o", "a\xE7\xE3o", "S\xE3o Paulo", "cr\xE9" "dito", "or\xE7" "amento", "\xC1gua", "caf\xE9"};
  std::string text = kWords[(row + column) % 7];
  text += ' ';
  text += std::to_string(row * column);
  text += ' ';
  text += kWords[(row * 3 + column) % 7];
  return text;
}

// A native sheet whose every cell is a number (`texts` false) or, but for every eighth column,
// a text (with `accents`, accented_text_of's).
inline std::vector<std::uint8_t> full_native_sheet(bool texts, bool accents = false) {
  sheet::MemorySink out;
  sheet::NativeHeader header;
  sheet::Settings settings;
  sheet::INICIALI(settings);
  header.GRV_HEAD(out);
  sheet::Work w{};
  for (int row = 1; row <= sheet::kMaxRow; ++row) {
    for (int column = 1; column <= sheet::kMaxColumn; ++column) {
      if (texts && column % 8 != 0) {
        sheet::build_text_cell(w, accents ? accented_text_of(row, column) : text_of(row, column));
      } else {
        sheet::build_number_cell(w, number_of(row, column));
      }
      sheet::GRV_INT(out, row);
      sheet::GRV_INT(out, column);
      sheet::GRV_CEL(out, w);
    }
  }
  sheet::GRV_INT(out, 0);
  sheet::GRV_INT(out, 0);
  sheet::GRV_GRAF(out, settings);
  sheet::GRV_VAR(out, settings);
  return out.bytes();
}

}  // namespace conv::bench
