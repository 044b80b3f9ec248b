// Formula text of any bytes. Whatever the text, the code stays inside the area, is closed by
// FF FF and holds no earlier pair FF FF (a row or column may hold one FF byte), and the error is one of the kinds the compiler gives. The same
// text compiled into a smaller area gives a prefix of the same code.
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string_view>

#include "formula/code.h"
#include "formula/compiler.h"

namespace {

using conv::formula::Compiler;
using conv::formula::kCodeAreaSize;

constexpr std::size_t kGuard = 16;
constexpr std::uint8_t kFill = 0xA5;

void require(bool ok) {
  if (!ok) std::abort();
}

// Compiles into the first `area` bytes of a filled buffer and checks what the compiler left.
std::size_t compile_checked(std::string_view text, std::size_t area,
                            std::array<std::uint8_t, kCodeAreaSize + kGuard>& buffer, Compiler& cc) {
  buffer.fill(kFill);
  cc.EXPRQV(text, std::span(buffer).first(area));
  const std::size_t n = cc.code_length();
  require(n >= 2 && n <= area);
  require(buffer[n - 2] == 0xFF && buffer[n - 1] == 0xFF);
  for (std::size_t i = 0; i + 2 < n; ++i) require(buffer[i] != 0xFF || buffer[i + 1] != 0xFF);
  for (std::size_t i = n; i < buffer.size(); ++i) require(buffer[i] == kFill);
  require(conv::formula::is_error_kind(cc.TIP_ERRO));
  require(cc.DECT_ERR == 0 || cc.DECT_ERR == 0xFF);
  require((cc.DECT_ERR == 0) == (cc.TIP_ERRO == conv::formula::kNoError));
  // The formula ends at its first NUL; a few fetches may follow it.
  const std::size_t end = std::min(text.size(), text.find('\0'));
  require(cc.PLIN <= end + 4);
  return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  static std::array<std::uint8_t, kCodeAreaSize + kGuard> whole;
  static std::array<std::uint8_t, kCodeAreaSize + kGuard> part;
  Compiler cc;
  const std::size_t n = compile_checked(text, kCodeAreaSize, whole, cc);
  const bool whole_ok = cc.DECT_ERR == 0;

  const std::size_t area = 2 + size % 61;
  const std::size_t m = compile_checked(text, area, part, cc);
  require(std::memcmp(part.data(), whole.data(), m - 2) == 0);
  if (whole_ok && n <= area) {
    require(m == n && cc.DECT_ERR == 0);
  }
  return 0;
}
