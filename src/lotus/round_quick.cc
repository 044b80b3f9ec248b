// The quick path of a formula whose only rewritten function is @ROUND: the code of the long way
// (DESCO to text, FAJUSTA, the compiler) made from the code EXPR_POS wrote, without the text.
//
// The long way gives the code of the text that DESCO writes, with the two arguments of every
// @ROUND changed over. That text has the parentheses DESCO adds (an operand that binds less
// tightly than its place needs, or one starting with a sign after "+", "-", "*" or "/"), and
// the compiler writes each pair of them as 0x92 after the code inside. So the quick path reads
// the code into the tree DESCO reads, marking the operands DESCO puts in parentheses, and
// writes the tree back as the compiler would compile that text. Where the compiler would not
// read the text back into the same tree, or might refuse it, the quick path does not take the
// formula and the long way makes it:
//   - a right operand of "+" or "*" that is itself a "+", "-", "*" or "/" of the same level
//     without parentheses (the compiler reads A+B-C as (A+B)-C);
//   - a range anywhere but as an argument of a call (the compiler takes it only there);
//   - a number whose text the compiler would write otherwise (leading zeros, trailing zeros of
//     the fraction, an exponent) or might refuse (too many digits);
//   - a text near the limits of the long way's buffers, a code near the record's limit, or
//     parentheses nested near the compiler's limit.
#include <algorithm>
#include <cstring>

#include "formula/code.h"
#include "formula/function_table.h"
#include "formula/lexer.h"
#include "lotus/lotus_cell.h"

namespace conv::lotus {

namespace {

constexpr std::size_t kMaxNodes = kCodeLimit;
constexpr int kMaxGroups = 9;  // the compiler takes 10 nested

enum class Kind : std::uint8_t { kCell, kNumber, kBinary, kUnary, kGroup, kCall };

// Left uninitialised in the tree's array; each one is cleared when it is taken.
struct Node {
  Kind kind;
  std::uint8_t op;         // the operator; the function of a call
  std::uint8_t count;      // the arguments of a call
  bool has_count;          // the call stores its count
  bool wrapped;            // DESCO writes the operand in parentheses
  std::uint16_t begin, end;  // the bytes of a cell or number item
  std::int16_t kid[formula::kMaxArguments];  // operands in the order of the text
};

struct Tree {
  const std::uint8_t* code;
  long rp;
  Node nodes[kMaxNodes];
  std::size_t used = 0;
  std::size_t text = 0;  // characters of DESCO's text
  bool refused = false;

  int add() {
    if (used == kMaxNodes) {
      refused = true;
      return 0;
    }
    nodes[used] = Node{};
    return static_cast<int>(used++);
  }
};

std::size_t op_text(std::uint8_t op) {
  switch (op) {
    case formula::kNotEqual: case formula::kGreaterEqual: case formula::kLessEqual: case formula::kPower: return 2;
    default: return 1;
  }
}

// A number text that the compiler writes back as it stands and takes: digits with no leading
// zero (or the one zero), then a point and digits not ending in zero (or the one zero), at
// most kMaxDigits of them in all.
bool plain_number(const std::uint8_t* p, std::size_t n) {
  std::size_t i = 0;
  while (i < n && p[i] >= '0' && p[i] <= '9') ++i;
  const std::size_t integer = i;
  if (integer == 0 || (integer > 1 && p[0] == '0')) return false;
  if (i == n) return integer <= formula::kMaxDigits;
  if (p[i] != '.') return false;
  ++i;
  const std::size_t fraction = n - i;
  if (fraction == 0) return false;
  for (std::size_t k = i; k < n; ++k) {
    if (p[k] < '0' || p[k] > '9') return false;
  }
  if (fraction > 1 && p[n - 1] == '0') return false;
  return integer + fraction <= formula::kMaxDigits;
}

struct Written {
  int node;
  int level;
  bool sign;  // the text starts with a sign
};

Written write(Tree& t);

// DESCO's operand: in parentheses when it binds less tightly than `min_level` or, with
// `no_sign`, when its text starts with a sign.
Written operand(Tree& t, int min_level, bool no_sign) {
  Written w = write(t);
  if (t.refused) return w;
  if (w.level >= min_level && !(no_sign && w.sign)) return w;
  t.nodes[w.node].wrapped = true;
  t.text += 2;
  w.level = 9;
  w.sign = false;
  return w;
}

// The operand whose code ends at rp, as DESCO reads it; rp moves before it.
Written write(Tree& t) {
  if (t.refused || t.rp < 0) {
    t.refused = true;
    return {0, 9, false};
  }
  const std::uint8_t* code = t.code;
  const std::uint8_t b = code[t.rp];
  const int at = t.add();
  if (t.refused) return {0, 9, false};
  if (b == formula::kCellValue) {
    if (t.rp < 5 || code[t.rp - 5] != formula::kCellOperand) {
      t.refused = true;
      return {at, 9, false};
    }
    const int row = code[t.rp - 4] | code[t.rp - 3] << 8;
    const int column = code[t.rp - 2] | code[t.rp - 1] << 8;
    if (row < 1 || row > sheet::kMaxRow || column < 1 || column > sheet::kMaxColumn) {
      t.refused = true;
      return {at, 9, false};
    }
    // The length of the name MONTA writes: one or two letters, then the row's digits.
    t.text += (column > 26 ? 2 : 1) + (row < 10 ? 1 : row < 100 ? 2 : row < 1000 ? 3 : 4);
    Node& n = t.nodes[at];
    n.kind = Kind::kCell;
    n.begin = static_cast<std::uint16_t>(t.rp - 5);
    n.end = static_cast<std::uint16_t>(t.rp + 1);
    t.rp -= 6;
    return {at, 9, false};
  }
  if (b >= formula::kAdd && b <= formula::kPower) {
    --t.rp;
    const int level = operator_level(b);
    const OperandLevels levels = operand_levels(b);
    const Written r = operand(t, levels.right, levels.no_sign);
    t.text += op_text(b);
    const Written l = operand(t, levels.left, false);
    if (t.refused) return {at, level, false};
    const Node& rn = t.nodes[r.node];
    // The compiler reads "+" and "*" chains from the left.
    if ((b == formula::kAdd || b == formula::kMultiply) && !rn.wrapped && rn.kind == Kind::kBinary &&
        operator_level(rn.op) == level) {
      t.refused = true;
    }
    if (b == formula::kRange &&
        (t.nodes[l.node].kind != Kind::kCell || rn.kind != Kind::kCell)) {
      t.refused = true;
    }
    Node& n = t.nodes[at];
    n.kind = Kind::kBinary;
    n.op = b;
    n.kid[0] = static_cast<std::int16_t>(l.node);
    n.kid[1] = static_cast<std::int16_t>(r.node);
    return {at, level, l.sign};
  }
  if (b == formula::kParentheses) {
    --t.rp;
    t.text += 2;
    const Written w = operand(t, 0, false);
    Node& n = t.nodes[at];
    n.kind = Kind::kGroup;
    n.kid[0] = static_cast<std::int16_t>(w.node);
    return {at, 9, false};
  }
  if (b == formula::kUnaryPlus || b == formula::kUnaryMinus || b == formula::kNot) {
    --t.rp;
    const Written w = operand(t, b == formula::kNot ? 4 : 9, false);
    t.text += 1;
    Node& n = t.nodes[at];
    n.kind = Kind::kUnary;
    n.op = b;
    n.kid[0] = static_cast<std::int16_t>(w.node);
    return {at, operator_level(b), b != formula::kNot};
  }
  if (b >= 0x80) {
    t.refused = true;
    return {at, 9, false};
  }
  std::size_t index = 0;
  int count = 0;
  bool has_count = false;
  if (t.rp >= 1 && code[t.rp - 1] == formula::kCall) {
    index = b;
    t.rp -= 2;
  } else if (t.rp >= 2 && code[t.rp - 2] == formula::kCall) {
    index = code[t.rp - 1];
    count = b;
    has_count = true;
    t.rp -= 3;
  } else {  // a number item, back to its 0x04
    long from = t.rp;
    while (from >= 0 && code[from] != formula::kNumberOperand) --from;
    if (from < 0 || !plain_number(code + from + 1, static_cast<std::size_t>(t.rp - from))) {
      t.refused = true;
      return {at, 9, false};
    }
    t.text += static_cast<std::size_t>(t.rp - from);
    Node& n = t.nodes[at];
    n.kind = Kind::kNumber;
    n.begin = static_cast<std::uint16_t>(from);
    n.end = static_cast<std::uint16_t>(t.rp + 1);
    t.rp = from - 1;
    return {at, 9, false};
  }
  // The functions of the language and @ROUND, as DESCO writes them; others go the long way.
  if (index >= formula::kLanguageFunctions && index != formula::fn::kAtRoun) {
    t.refused = true;
    return {at, 9, false};
  }
  const formula::FunctionEntry& f = formula::TFP[index];
  // A list stores its count, a fixed call does not: as the compiler writes them.
  if (has_count != f.has_list()) {
    t.refused = true;
    return {at, 9, false};
  }
  const int arguments = f.count > 4 ? count : f.count;
  if (arguments < 0 || arguments > formula::kMaxArguments) {
    t.refused = true;
    return {at, 9, false};
  }
  t.text += f.text_name().size() + 2 + (arguments > 0 ? static_cast<std::size_t>(arguments - 1) : 0);
  std::int16_t kids[formula::kMaxArguments] = {};
  for (int i = arguments; i-- > 0;) {
    const Written w = operand(t, 0, false);
    if (t.refused) return {at, 9, false};
    kids[i] = static_cast<std::int16_t>(w.node);
  }
  Node& n = t.nodes[at];
  n.kind = Kind::kCall;
  n.op = static_cast<std::uint8_t>(index);
  n.count = static_cast<std::uint8_t>(arguments);
  n.has_count = has_count;
  std::memcpy(n.kid, kids, sizeof kids);
  return {at, 9, false};
}

struct Emit {
  const Tree& t;
  std::uint8_t* out;
  std::size_t at = 0;
  std::size_t limit;
  bool refused = false;

  void put(std::uint8_t b) {
    if (at >= limit) {
      refused = true;
      return;
    }
    out[at++] = b;
  }
  void put(const std::uint8_t* p, std::size_t n) {
    if (at + n > limit) {
      refused = true;
      return;
    }
    std::memcpy(out + at, p, n);
    at += n;
  }

  // The code the compiler writes for the node's text; `groups`: parentheses open around it.
  void node(int i, int groups, bool argument) {
    if (refused) return;
    const Node& n = t.nodes[i];
    if (n.wrapped || n.kind == Kind::kGroup) ++groups;
    if (groups > kMaxGroups) {
      refused = true;
      return;
    }
    switch (n.kind) {
      case Kind::kCell:
      case Kind::kNumber:
        put(t.code + n.begin, n.end - n.begin);
        break;
      case Kind::kBinary:
        if (n.op == formula::kRange && (!argument || n.wrapped)) {
          refused = true;
          return;
        }
        node(n.kid[0], groups, false);
        node(n.kid[1], groups, false);
        put(n.op);
        break;
      case Kind::kUnary:
        node(n.kid[0], groups, false);
        put(n.op);
        break;
      case Kind::kGroup:
        node(n.kid[0], groups, false);
        put(formula::kParentheses);
        break;
      case Kind::kCall:
        if (n.op == formula::fn::kAtRoun) {  // ARRED, the arguments changed over
          node(n.kid[1], groups, true);
          node(n.kid[0], groups, true);
          put(formula::kCall);
          put(formula::fn::kArred);
        } else {
          for (int k = 0; k < n.count; ++k) node(n.kid[k], groups, true);
          put(formula::kCall);
          put(n.op);
          if (n.has_count) put(n.count);
        }
        break;
    }
    if (n.wrapped) put(formula::kParentheses);
  }
};

}  // namespace

bool round_quick(CellBuilder& c) {
  if (c.PEXP < 3 || c.PEXP > kCodeLimit) return false;
  std::uint8_t* code = c.WORK.data() + sheet::kCodeArea;
  Tree t;
  t.code = code;
  t.rp = static_cast<long>(c.PEXP) - 3;
  t.used = 0;
  t.text = 0;
  t.refused = false;
  const Written root = operand(t, 0, false);
  if (t.refused || t.rp != -1 || t.text > kInfixLength - 8) return false;
  // The compiler's room: the code and its end mark, with the two bytes of every call open.
  std::uint8_t out[kCodeLimit];
  const std::size_t limit = std::min(kCodeLimit, formula::kCodeAreaSize) - 2 - 2 * formula::kMaxArguments - 8;
  Emit e{t, out, 0, limit};
  e.node(root.node, 0, false);
  if (e.refused) return false;
  std::memset(code, 0, kCodeLimit);
  std::memcpy(code, out, e.at);
  code[e.at] = formula::kEndMark;
  code[e.at + 1] = formula::kEndMark;
  c.code_length = e.at + 2;
  return true;
}

}  // namespace conv::lotus
