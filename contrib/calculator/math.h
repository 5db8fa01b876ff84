#pragma once

// The calculator's expression language: parsing, evaluation in doubles and display.
// Self-contained apart from kernel/text.h (no <expected>), so the fuzzer's clang 14 build, whose
// libstdc++ 12 <expected> is unusable, compiles exactly this code.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qev::contrib::calculator {

enum class Op { Num, Neg, Pos, Add, Sub, Mul, Div, Rem, Pow };

struct Node {
  Op op = Op::Num;
  double num = 0;         // Num only
  bool tooLarge = false;  // Num only: beyond the largest double
};

// A parsed expression in postfix order: every node's operands come before it and the last
// node is the root. Being flat, it is evaluated and freed without recursion however deep the
// parentheses a user types.
using Tree = std::vector<Node>;

// A node's value, or in err why it has none ("div0", "range", "op", "expr").
struct NodeValue {
  double value = 0;
  std::string_view err;
};

// The formatted value of an expression, or nothing when text is not one.
std::optional<std::string> eval(std::string_view text);

// The tree of text, or nothing on a syntax error. text has already been through eval's
// character filter and "**" rewrite.
std::optional<Tree> parse(std::string_view text);

// The value of the tree's root; operands are evaluated left first and the first error wins.
NodeValue evalNode(const Tree& tree);

// Integers below 1e15 without a point, everything else in fixed point with up to 10 decimals.
std::string formatNum(double x);

}  // namespace qev::contrib::calculator
