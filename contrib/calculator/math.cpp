#include "contrib/calculator/math.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <system_error>

#include "kernel/text.h"

namespace qev::contrib::calculator {

namespace {

enum class Tok { Num, Plus, Minus, Star, Slash, Percent, Caret, LParen, RParen, Inc, Dec, End };

struct token {
  Tok kind = Tok::End;
  Node num;  // Tok::Num only
};

bool isDigit(char c) {
  return c >= '0' && c <= '9';
}

class lexer {
 public:
  explicit lexer(std::string_view s) : s_(s) {}

  // The next token, or nothing on a lexical error.
  std::optional<token> next() {
    if (!skipBlanks()) return std::nullopt;
    if (at_ == s_.size()) return token{};
    const char c = s_[at_];
    if (isDigit(c) || (c == '.' && at_ + 1 < s_.size() && isDigit(s_[at_ + 1]))) return number();
    ++at_;
    switch (c) {
      case '+':
        return doubled('+') ? token{Tok::Inc} : token{Tok::Plus};
      case '-':
        return doubled('-') ? token{Tok::Dec} : token{Tok::Minus};
      case '*':
        return token{Tok::Star};
      case '/':
        return token{Tok::Slash};
      case '%':
        return token{Tok::Percent};
      case '^':
        return token{Tok::Caret};
      case '(':
        return token{Tok::LParen};
      case ')':
        return token{Tok::RParen};
      default:
        return std::nullopt;  // a lone point, a non-ASCII digit, ...
    }
  }

 private:
  // Skips spaces and comments; false on a "/*" that is never closed.
  bool skipBlanks() {
    for (;;) {
      if (at_ < s_.size() && s_[at_] == ' ') {
        ++at_;
      } else if (s_.substr(at_, 2) == "//") {
        at_ = s_.size();
      } else if (s_.substr(at_, 2) == "/*") {
        std::size_t close = s_.find("*/", at_ + 2);
        if (close == std::string_view::npos) return false;
        at_ = close + 2;
      } else {
        return true;
      }
    }
  }

  bool doubled(char c) {
    if (at_ < s_.size() && s_[at_] == c) {
      ++at_;
      return true;
    }
    return false;
  }

  std::optional<token> number() {
    const std::size_t start = at_;
    while (at_ < s_.size() && isDigit(s_[at_])) ++at_;
    const std::size_t intEnd = at_;
    const bool point = at_ < s_.size() && s_[at_] == '.';
    if (point) {
      ++at_;
      while (at_ < s_.size() && isDigit(s_[at_])) ++at_;
    }
    const std::string_view text = s_.substr(start, at_ - start);
    // A leading zero makes an integer look octal: its digits must be octal ones, though its
    // value stays decimal.
    if (!point && text.size() >= 2 && text[0] == '0') {
      for (char d : text) {
        if (d > '7') return std::nullopt;
      }
    }
    token t{Tok::Num};
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), t.num.num,
                                     std::chars_format::fixed);
    if (ec == std::errc::result_out_of_range) {
      // Out of range is either an overflow (a non-zero integer part) or an underflow to zero.
      t.num.num = 0;
      t.num.tooLarge =
          text.substr(0, intEnd - start).find_first_not_of('0') != std::string_view::npos;
    } else if (ec != std::errc() || end != text.data() + text.size()) {
      return std::nullopt;
    }
    return t;
  }

  std::string_view s_;
  std::size_t at_ = 0;
};

// Binding strength on the parser's operator stack; an open parenthesis is never popped by an
// operator.
int precedence(Op op) {
  switch (op) {
    case Op::Neg:
    case Op::Pos:
      return 3;
    case Op::Mul:
    case Op::Div:
    case Op::Rem:
      return 2;
    default:
      return 1;
  }
}

std::optional<Op> binaryOp(Tok t) {
  switch (t) {
    case Tok::Plus:
      return Op::Add;
    case Tok::Minus:
      return Op::Sub;
    case Tok::Caret:
      return Op::Pow;  // at the level of + and -, on purpose
    case Tok::Star:
      return Op::Mul;
    case Tok::Slash:
      return Op::Div;
    case Tok::Percent:
      return Op::Rem;
    default:
      return std::nullopt;
  }
}

}  // namespace

// Operator precedence by an explicit stack rather than recursion, so that no nesting depth can
// exhaust the call stack.
std::optional<Tree> parse(std::string_view text) {
  struct pending {
    bool paren = false;
    Op op = Op::Num;
  };
  lexer lex(text);
  Tree out;
  std::vector<pending> ops;
  bool wantOperand = true;
  for (;;) {
    auto t = lex.next();
    if (!t) return std::nullopt;
    if (wantOperand) {
      switch (t->kind) {
        case Tok::Plus:
          ops.push_back({.op = Op::Pos});
          break;
        case Tok::Minus:
          ops.push_back({.op = Op::Neg});
          break;
        case Tok::LParen:
          ops.push_back({.paren = true});
          break;
        case Tok::Num:
          out.push_back(t->num);
          wantOperand = false;
          break;
        default:
          return std::nullopt;
      }
      continue;
    }
    if (auto op = binaryOp(t->kind)) {
      // Left-associative: equal strength pops too.
      while (!ops.empty() && !ops.back().paren && precedence(ops.back().op) >= precedence(*op)) {
        out.push_back({.op = ops.back().op});
        ops.pop_back();
      }
      ops.push_back({.op = *op});
      wantOperand = true;
    } else if (t->kind == Tok::RParen) {
      while (!ops.empty() && !ops.back().paren) {
        out.push_back({.op = ops.back().op});
        ops.pop_back();
      }
      if (ops.empty()) return std::nullopt;
      ops.pop_back();
    } else if (t->kind == Tok::End) {
      while (!ops.empty()) {
        if (ops.back().paren) return std::nullopt;
        out.push_back({.op = ops.back().op});
        ops.pop_back();
      }
      return out;
    } else {
      return std::nullopt;  // juxtaposition, "++", "--"
    }
  }
}

NodeValue evalNode(const Tree& tree) {
  // Postfix order is the order in which a recursive walk, left operand first, finishes nodes,
  // so one pass meets errors in the same order.
  std::vector<double> stack;
  for (const Node& n : tree) {
    if (n.op == Op::Num) {
      if (n.tooLarge) return {.err = "range"};
      stack.push_back(n.num);
      continue;
    }
    if (n.op == Op::Neg || n.op == Op::Pos) {
      if (stack.empty()) return {.err = "expr"};
      if (n.op == Op::Neg) stack.back() = -stack.back();
      continue;
    }
    if (stack.size() < 2) return {.err = "expr"};
    const double b = stack.back();
    stack.pop_back();
    double& a = stack.back();
    switch (n.op) {
      case Op::Add:
        a = a + b;
        break;
      case Op::Sub:
        a = a - b;
        break;
      case Op::Mul:
        a = a * b;
        break;
      case Op::Div:
        if (b == 0) return {.err = "div0"};
        a = a / b;
        break;
      case Op::Rem:
        a = std::fmod(a, b);  // exact, with the sign of a
        break;
      case Op::Pow:
        a = std::pow(a, b);
        break;
      default:
        return {.err = "op"};
    }
  }
  if (stack.size() != 1) return {.err = "expr"};
  return {.value = stack.back()};
}

std::string formatNum(double x) {
  if (x == std::trunc(x) && std::fabs(x) < 1e15) {
    return std::to_string(static_cast<std::int64_t>(x));  // -0 prints as 0
  }
  // Fixed point never switches to an exponent; the largest double needs 309 integer digits.
  std::array<char, 400> buf;
  auto [end, ec] =
      std::to_chars(buf.data(), buf.data() + buf.size(), x, std::chars_format::fixed, 10);
  if (ec != std::errc()) return "";
  std::string out(buf.data(), end);
  if (out.find('.') != std::string::npos) {
    out.erase(out.find_last_not_of('0') + 1);
    if (out.back() == '.') out.pop_back();
  }
  return out;
}

std::optional<std::string> eval(std::string_view text) {
  const std::string trimmed = kernel::TrimSpace(text);
  if (trimmed.empty()) return std::nullopt;

  bool digit = false, op = false;
  for (std::size_t at = 0; at < trimmed.size();) {
    const kernel::Rune r = kernel::DecodeRune(trimmed, at);
    at += r.size;
    if (kernel::IsDecimalDigit(r.cp)) {
      digit = true;
    } else if (r.cp > 0 && r.cp < 0x80 &&
               std::string_view("+-*/^%()").find(char(r.cp)) != std::string_view::npos) {
      op = true;
    } else if (r.cp != '.' && r.cp != ' ') {
      return std::nullopt;
    }
  }
  if (!digit || !op) return std::nullopt;

  std::string expr;
  expr.reserve(trimmed.size());
  for (std::size_t i = 0; i < trimmed.size(); ++i) {
    if (trimmed.compare(i, 2, "**") == 0) {
      expr += '^';
      ++i;
    } else {
      expr += trimmed[i];
    }
  }

  auto tree = parse(expr);
  if (!tree) return std::nullopt;
  NodeValue v = evalNode(*tree);
  if (!v.err.empty() || !std::isfinite(v.value)) return std::nullopt;
  return formatNum(v.value);
}

}  // namespace qev::contrib::calculator
