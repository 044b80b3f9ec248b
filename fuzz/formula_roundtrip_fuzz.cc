// Formula text of any bytes. When it compiles, the code decompiles, and the text that comes
// back compiles to the same code, byte for byte, without an error.
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string_view>

#include "formula/code.h"
#include "formula/compiler.h"
#include "formula/decompiler.h"

namespace {

using conv::formula::Compiler;
using conv::formula::kCodeAreaSize;

[[noreturn]] void fail(const char* what, std::string_view text) {
  std::fprintf(stderr, "%s: [%.*s]\n", what, static_cast<int>(text.size()), text.data());
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  std::array<std::uint8_t, kCodeAreaSize> first{};
  std::array<std::uint8_t, kCodeAreaSize> second{};
  Compiler cc;
  cc.EXPRQV(text, first);
  if (cc.DECT_ERR != 0) return 0;
  const std::size_t n = cc.code_length();

  const conv::formula::Decompiled d = conv::formula::decompile(std::span(first).first(n));
  if (!d.ok) fail("compiled code does not decompile", text);
  if (d.code_length != n) fail("decompiler found another length", text);
  // The text holds no NUL, which would end it early.
  if (d.text.find('\0') != std::string::npos) fail("NUL in the decompiled text", d.text);

  cc.EXPRQV(d.text, second);
  if (cc.DECT_ERR != 0) fail("decompiled text does not compile", d.text);
  if (cc.code_length() != n || std::memcmp(first.data(), second.data(), n) != 0) {
    fail("decompiled text compiles to other code", d.text);
  }
  return 0;
}
