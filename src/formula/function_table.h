// TFP, the function table. The index of an entry is what formula code stores after 0x91:
// append, never renumber. Entries 0 to 42 are the functions of the formula language, searched by
// halves (PESFRES): keep them in the byte order of their blank-filled names. Entries 43 to 50
// are the "@" names of the Lotus import's intermediate text; the compiler never finds them.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace conv::formula {

constexpr std::size_t kFunctionCount = 51;
constexpr std::size_t kLanguageFunctions = 43;  // entries 0 to 42
constexpr std::size_t kNameLength = 5;          // names are filled with blanks to 5
constexpr std::uint8_t kListCount = 10;         // stored count of a parameter list
constexpr int kMaxArguments = 10;

struct FunctionEntry {
  std::array<char, kNameLength> name;  // upper case, blank filled
  std::uint8_t count;                  // 0 to 4 fixed, or kListCount
  std::array<std::uint8_t, 8> kinds;   // one nibble per parameter, the first in the high half

  constexpr std::string_view padded_name() const { return {name.data(), name.size()}; }
  // The name without its filling blanks, as formula text spells it.
  std::string_view text_name() const {
    std::string_view n = padded_name();
    while (!n.empty() && n.back() == ' ') n.remove_suffix(1);
    return n;
  }
  // The compiler's test: a count above 5 is a list of 0 to 10 arguments.
  constexpr bool has_list() const { return count > 5; }
  // Kind code of parameter 0 to 9; 0 where there is none.
  int kind(std::size_t param) const {
    if (param >= 2 * kinds.size()) return 0;
    const std::uint8_t b = kinds[param / 2];
    return param % 2 == 0 ? b >> 4 : b & 0x0F;
  }
};

namespace detail {
// name, count, and the kind codes as one hex digit per parameter.
constexpr FunctionEntry entry(std::string_view name, std::uint8_t count, std::string_view kinds) {
  FunctionEntry e{{' ', ' ', ' ', ' ', ' '}, count, {}};
  for (std::size_t i = 0; i < name.size() && i < kNameLength; ++i) e.name[i] = name[i];
  for (std::size_t i = 0; i < kinds.size() && i < 16; ++i) {
    const char c = kinds[i];
    const int v = c <= '9' ? c - '0' : c - 'A' + 10;
    e.kinds[i / 2] = static_cast<std::uint8_t>(e.kinds[i / 2] | (i % 2 == 0 ? v << 4 : v));
  }
  return e;
}

constexpr std::array<FunctionEntry, kFunctionCount> kTable = {{
    entry("ABS", 1, "0"),
    entry("ACS", 1, "0"),
    entry("ANO", 1, "3"),
    entry("ARRED", 2, "00"),
    entry("ASN", 1, "0"),
    entry("ATN", 1, "0"),
    entry("CONT", kListCount, "7777777777"),
    entry("COS", 1, "0"),
    entry("DATA", 0, ""),
    entry("DIA", 1, "3"),
    entry("EERRO", 1, "7"),
    entry("END", 1, "7"),
    entry("ERRO", 0, ""),
    entry("EXP", 1, "0"),
    entry("FALSO", 0, ""),
    entry("INDIC", 4, "0066"),
    entry("INT", 1, "0"),
    entry("LN", 1, "0"),
    entry("LOG", 1, "0"),
    entry("MAX", kListCount, "7777777777"),
    entry("MED", kListCount, "7777777777"),
    entry("MES", 1, "3"),
    entry("MIN", kListCount, "7777777777"),
    entry("MOD", 2, "00"),
    entry("ND", 0, ""),
    entry("PHP", 3, "000"),
    entry("PI", 0, ""),
    entry("QANO", 1, "3"),
    entry("QDIA", 1, "3"),
    entry("QMES", 1, "3"),
    entry("RAIZ", 1, "0"),
    entry("RND", 0, ""),
    entry("SE", 3, "277"),
    entry("SEL", kListCount, "0777777770"),
    entry("SEN", 1, "0"),
    entry("SOM", kListCount, "7777777777"),
    entry("TAN", 1, "0"),
    entry("TIR", kListCount, "0777777777"),
    entry("VAF", 3, "000"),
    entry("VAP", 3, "000"),
    entry("VAR", kListCount, "7777777777"),
    entry("VAT", kListCount, "0777777777"),
    entry("VERD", 0, ""),
    entry("@HLOO", 3, "060"),
    entry("@VLOO", 3, "060"),
    entry("@ATN2", 2, "00"),
    entry("@DATE", 3, "000"),
    entry("@ROUN", 2, "00"),
    entry("@DAY", 1, "0"),
    entry("@MONT", 1, "0"),
    entry("@YEAR", 1, "0"),
}};

constexpr bool language_names_in_order() {
  for (std::size_t i = 1; i < kLanguageFunctions; ++i) {
    const auto& a = kTable[i - 1].name;
    const auto& b = kTable[i].name;
    std::size_t k = 0;
    while (k < kNameLength && a[k] == b[k]) ++k;
    if (k == kNameLength || static_cast<unsigned char>(a[k]) > static_cast<unsigned char>(b[k])) {
      return false;
    }
  }
  return true;
}

}  // namespace detail

inline constexpr std::array<FunctionEntry, kFunctionCount> TFP = detail::kTable;
static_assert(detail::language_names_in_order(), "PESFRES needs entries 0 to 42 in name order");

// Entry by index; nullopt past the table, so a stored index can be checked before use.
std::optional<FunctionEntry> function_at(std::size_t index);

// Indices that writers of fixed code use.
namespace fn {
constexpr std::uint8_t kAbs = 0, kAcs = 1, kAno = 2, kArred = 3, kAsn = 4, kAtn = 5, kCont = 6,
                       kCos = 7, kData = 8, kDia = 9, kEerro = 10, kEnd = 11, kErro = 12,
                       kExp = 13, kFalso = 14, kIndic = 15, kInt = 16, kLn = 17, kLog = 18,
                       kMax = 19, kMed = 20, kMes = 21, kMin = 22, kMod = 23, kNd = 24,
                       kPhp = 25, kPi = 26, kQano = 27, kQdia = 28, kQmes = 29, kRaiz = 30,
                       kRnd = 31, kSe = 32, kSel = 33, kSen = 34, kSom = 35, kTan = 36,
                       kTir = 37, kVaf = 38, kVap = 39, kVar = 40, kVat = 41, kVerd = 42,
                       kAtHloo = 43, kAtVloo = 44, kAtAtn2 = 45, kAtDate = 46, kAtRoun = 47,
                       kAtDay = 48, kAtMont = 49, kAtYear = 50;
}  // namespace fn

}  // namespace conv::formula
