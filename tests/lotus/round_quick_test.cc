// The quick path of @ROUND formulas against the long way it must equal, over generated
// formulas of every operator, function and operand kind the import translates.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "formula/lexer.h"
#include "lotus/lotus_cell.h"

namespace conv::lotus {
namespace {

using Items = std::vector<std::uint8_t>;

void word(Items& b, int v) {
  b.push_back(static_cast<std::uint8_t>(v & 0xFF));
  b.push_back(static_cast<std::uint8_t>((v >> 8) & 0xFF));
}

struct Generator {
  std::mt19937 rng;
  explicit Generator(unsigned seed) : rng(seed) {}

  int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); }

  void cell_words(Items& b) {
    // Absolute, relative (above, below, beside) and now and then outside the sheet.
    if (pick(4) == 0) {
      word(b, 0x8000 | ((pick(7) - 3) & 0x0FFF));
      word(b, 0x8000 | ((pick(9) - 4) & 0x0FFF));
    } else {
      word(b, pick(40) == 0 ? 300 : pick(256));
      word(b, pick(40) == 0 ? 3000 : pick(2048));
    }
  }

  void number(Items& b) {
    double v = 0;
    switch (pick(7)) {
      case 0: v = pick(1000); break;
      case 1: v = (pick(2000000) - 1000000) / 1000.0; break;
      case 2: v = std::ldexp(static_cast<double>(rng()), pick(80) - 60); break;
      case 3:  // the exponent form, and now and then the error and not-available patterns
        if (pick(8) == 0) {
          const std::uint64_t special = pick(2) == 0 ? 0x7FF0000000000000ULL : 0xFFF0000000000000ULL;
          std::memcpy(&v, &special, 8);
        } else {
          v = 1e-40 * pick(100);
        }
        break;
      case 4: v = std::pow(10.0, pick(40) - 20) * pick(99); break;
      case 5: v = -std::sqrt(pick(100000) + 0.5); break;
      default: v = 0.1 * pick(30); break;
    }
    b.push_back(0x00);
    std::uint8_t bytes[8];
    std::memcpy(bytes, &v, 8);
    b.insert(b.end(), bytes, bytes + 8);
  }

  // Items that leave one value on the stack.
  void value(Items& b, int depth) {
    const int k = depth > 5 ? pick(4) : pick(18);
    switch (k) {
      case 0: case 1:
        b.push_back(0x01);
        cell_words(b);
        return;
      case 2:
        number(b);
        return;
      case 3:
        b.push_back(0x05);
        word(b, pick(3) == 0 ? -pick(500) : pick(30000));
        return;
      case 4: case 5:  // @ROUND
        value(b, depth + 1);
        value(b, depth + 1);
        b.push_back(0x3F);
        return;
      case 6: {  // + - * / ^ and the comparisons, AND, OR
        static constexpr std::uint8_t kOps[] = {0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F,
                                                0x10, 0x11, 0x12, 0x13, 0x14, 0x15};
        value(b, depth + 1);
        value(b, depth + 1);
        b.push_back(kOps[pick(sizeof kOps)]);
        return;
      }
      case 7: case 8: {  // the same operator twice, either side
        static constexpr std::uint8_t kOps[] = {0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x14, 0x15};
        const std::uint8_t op = kOps[pick(sizeof kOps)];
        const std::uint8_t other = kOps[pick(sizeof kOps)];
        if (pick(2) == 0) {
          value(b, depth + 2); value(b, depth + 2); b.push_back(other); value(b, depth + 2);
        } else {
          value(b, depth + 2); value(b, depth + 2); value(b, depth + 2); b.push_back(other);
        }
        b.push_back(op);
        return;
      }
      case 9: {  // unary minus, plus, NOT, parentheses
        static constexpr std::uint8_t kOps[] = {0x08, 0x17, 0x16, 0x04};
        value(b, depth + 1);
        b.push_back(kOps[pick(4)]);
        return;
      }
      case 10: {  // lists, with ranges among their arguments
        static constexpr std::uint8_t kLists[] = {0x50, 0x51, 0x52, 0x53, 0x54, 0x57, 0x58};
        const int n = pick(4);
        for (int i = 0; i < n; ++i) {
          if (pick(2) == 0) {
            b.push_back(0x02);
            cell_words(b);
            cell_words(b);
          } else {
            value(b, depth + 2);
          }
        }
        b.push_back(kLists[pick(sizeof kLists)]);
        b.push_back(static_cast<std::uint8_t>(n));
        return;
      }
      case 11: {  // calls of one: @ABS, @INT, @SQRT, @LN, @SIN
        static constexpr std::uint8_t kOne[] = {0x21, 0x22, 0x23, 0x25, 0x27};
        value(b, depth + 1);
        b.push_back(kOne[pick(sizeof kOne)]);
        return;
      }
      case 12:
        value(b, depth + 1);
        value(b, depth + 1);
        value(b, depth + 1);
        b.push_back(pick(2) == 0 ? 0x3A : 0x3B);  // calls of three: @FV, @IF
        return;
      case 13:
        b.push_back(pick(2) == 0 ? 0x26 : 0x33);  // @PI, @FALSE
        return;
      case 14:  // a range where only an argument may be one
        if (pick(4) == 0) {
          b.push_back(0x02);
          cell_words(b);
          cell_words(b);
          return;
        }
        value(b, depth + 1);
        return;
      case 15:  // functions the long way rewrites otherwise
        value(b, depth + 1);
        b.push_back(static_cast<std::uint8_t>(0x3C + pick(3)));
        return;
      default:
        value(b, depth + 1);
        value(b, depth + 1);
        b.push_back(0x0B);
        return;
    }
  }

  Items formula() {
    Items b;
    value(b, 0);
    if (pick(3) != 0) {  // most with a @ROUND at the top
      value(b, 2);
      b.push_back(0x3F);
    }
    b.push_back(0x03);
    return b;
  }
};

// Every formula with a function to rewrite: where the quick path takes it, its code and the
// whole record equal the long way's, and the long way did not refuse it.
TEST(RoundQuick, EqualsTheLongWay) {
  auto base = std::make_unique<CellBuilder>();
  auto quick = std::make_unique<CellBuilder>();
  auto slow = std::make_unique<CellBuilder>();
  Generator g(17);
  int rewritten = 0, taken = 0, round_in_text = 0;
  for (int i = 0; i < 40000; ++i) {
    const Items items = g.formula();
    base->WORK.fill(0);
    base->LINHA = 1 + g.pick(2048);
    base->COLUNA = 1 + g.pick(256);
    EXPR_POS(*base, items);
    if (base->EXPERRO || !base->ANALISA) continue;
    ++rewritten;
    *quick = *base;
    *slow = *base;
    rewrite(*slow);
    if (!round_quick(*quick)) {
      // Refused: nothing of the builder was changed.
      ASSERT_EQ(std::memcmp(quick->WORK.data(), base->WORK.data(), base->WORK.size()), 0) << i;
      ASSERT_EQ(quick->code_length, base->code_length) << i;
      continue;
    }
    ++taken;
    if (std::memchr(items.data(), 0x3F, items.size()) != nullptr) ++round_in_text;
    // A constant that is an error value marks the cell already; the long way's refusal would
    // add the mark to a cell without it (and its code would differ).
    ASSERT_EQ(slow->WORK[sheet::kKindByte] & sheet::kErrorFlag, base->WORK[sheet::kKindByte] & sheet::kErrorFlag)
        << "the long way refused formula " << i;
    ASSERT_EQ(quick->code_length, slow->code_length) << i;
    ASSERT_EQ(std::memcmp(quick->WORK.data(), slow->WORK.data(), quick->WORK.size()), 0) << "formula " << i;
  }
  // The generator gives the quick path most of its cases, and leaves the long way many.
  EXPECT_GT(taken, rewritten / 4);
  EXPECT_LT(taken, rewritten);
  EXPECT_GT(round_in_text, 0);
}

// The quick path copies cell items as they stand, where the long way writes each cell's name
// and the compiler reads it back: every cell of the sheet comes back as itself.
TEST(RoundQuick, CellNamesReadBack) {
  char name[16];
  for (int column = 1; column <= sheet::kMaxColumn; ++column) {
    for (int row = 1; row <= sheet::kMaxRow; ++row) {
      const std::size_t n = MONTA(row, column, name);
      int r = 0, k = 0;
      ASSERT_EQ(formula::CVCEL(std::string_view(name, n), r, k), 0) << row << " " << column;
      ASSERT_EQ(r, row);
      ASSERT_EQ(k, column);
    }
  }
}

}  // namespace
}  // namespace conv::lotus
