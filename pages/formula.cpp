#include "pages/formula.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <numbers>

namespace {

enum class TokenType { kNone, kName, kDelimiter, kNumber };

struct Variable {
  char name[kFormulaNameLength + 1] = {};
  double value = 0.0;
};

// ---- The fixed variables ----

struct FixedTable {
  std::array<Variable, kFixedFormulaVariables> vars {};
  // Indices of vars in name order, for the lookups.
  std::array<std::int16_t, kFixedFormulaVariables> by_name {};
  int p = 0, e = 0;
};

FixedTable make_fixed_table() {
  FixedTable t;
  int n = 0;
  const auto add = [&](std::string_view name) {
    std::memcpy(t.vars[static_cast<std::size_t>(n)].name, name.data(), name.size());
    ++n;
  };
  // Prefix, letter, suffix: ca .. cl, mav .. mlv, tpa .. tpz.
  const auto group = [&](std::string_view prefix, char last, std::string_view suffix) {
    for (char c = 'a'; c <= last; ++c) {
      char name[8] = {};
      std::size_t len = 0;
      for (char p : prefix) name[len++] = p;
      name[len++] = c;
      for (char s : suffix) name[len++] = s;
      add({name, len});
    }
  };
  t.p = n;
  add("p");
  t.e = n;
  add("e");
  group("c", 'l', "");
  group("g", 'l', "");
  group("m", 'l', "");
  group("n", 'l', "");
  group("m", 'l', "v");
  group("n", 'l', "v");
  group("pm", 'l', "");
  group("pn", 'l', "");
  group("pm", 'l', "v");
  group("pn", 'l', "v");
  group("p", 'z', "");
  group("s", 'l', "");
  group("v", 'l', "");
  group("w", 'l', "");
  group("tp", 'z', "");
  group("tw", 'l', "");
  for (int i = 0; i < kFixedFormulaVariables; ++i) t.by_name[static_cast<std::size_t>(i)] = static_cast<std::int16_t>(i);
  std::sort(t.by_name.begin(), t.by_name.end(), [&t](std::int16_t a, std::int16_t b) {
    return std::strcmp(t.vars[static_cast<std::size_t>(a)].name, t.vars[static_cast<std::size_t>(b)].name) < 0;
  });
  return t;
}

// ---- Process-wide state ----

struct Evaluator {
  FixedTable fixed = make_fixed_table();
  std::array<Variable, kUserFormulaVariables> user {};
  int user_used = 0;  // entries at and beyond this index are free

  // Token state.
  std::string_view text;
  std::size_t pos = 0;
  TokenType type = TokenType::kNone;
  char token[kFormulaTokenLength + 1] = {};
  int depth = 0;
};

Evaluator& ev() {
  static Evaluator e = [] {
    Evaluator init;
    for (Variable& v : init.fixed.vars) v.value = -1.0;
    init.fixed.vars[static_cast<std::size_t>(init.fixed.p)].value = std::numbers::pi;
    init.fixed.vars[static_cast<std::size_t>(init.fixed.e)].value = std::numbers::e;
    return init;
  }();
  return e;
}

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// The formula's character at i, lower-cased; 0 past its end.
char at(const Evaluator& s, std::size_t i) { return i < s.text.size() ? lower(s.text[i]) : '\0'; }

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_name_start(char c) { return (c >= 'a' && c <= 'z') || c == '_'; }
bool is_name_char(char c) { return is_name_start(c) || is_digit(c); }
bool is_delimiter(char c) { return c != '\0' && std::strchr("+-*/%^(),=!<>&|", c) != nullptr; }

void skip_blanks(Evaluator& s) {
  while (at(s, s.pos) == ' ' || at(s, s.pos) == '\t') ++s.pos;
}

// A run of characters taken into the token: the first `keep` of them are kept and
// the rest of the run is consumed.
template <class Pred>
void take_run(Evaluator& s, std::size_t keep, Pred in_run) {
  std::size_t len = 0;
  while (in_run(at(s, s.pos))) {
    if (len < keep) s.token[len++] = at(s, s.pos);
    ++s.pos;
  }
  s.token[len] = '\0';
}

void next_formula_token() {
  Evaluator& s = ev();
  skip_blanks(s);
  s.token[0] = '\0';
  for (;;) {
    const char c = at(s, s.pos);
    if (c == '\0') {
      s.type = TokenType::kNone;
      return;
    }
    if (is_delimiter(c)) {
      s.type = TokenType::kDelimiter;
      s.token[0] = c;
      s.token[1] = '\0';
      ++s.pos;
      break;
    }
    if (is_digit(c) || c == '.') {
      s.type = TokenType::kNumber;
      take_run(s, kFormulaTokenLength, [](char d) { return is_digit(d) || d == '.'; });
      break;
    }
    if (is_name_start(c)) {
      s.type = TokenType::kName;
      take_run(s, kFormulaNameLength, is_name_char);
      break;
    }
    ++s.pos;  // outside the token set: skipped
  }
  skip_blanks(s);
}

bool is_delim(char c) {
  const Evaluator& s = ev();
  return s.type == TokenType::kDelimiter && s.token[0] == c;
}

// The character after the current token and its trailing blanks.
char next_char() { return at(ev(), ev().pos); }

// ---- Variables ----

Variable* find_user(std::string_view name) {
  Evaluator& s = ev();
  for (int i = 0; i < s.user_used; ++i) {
    Variable& v = s.user[static_cast<std::size_t>(i)];
    if (v.name[0] != '\0' && name == v.name) return &v;
  }
  return nullptr;
}

Variable* find_fixed(std::string_view name) {
  FixedTable& t = ev().fixed;
  const auto it = std::lower_bound(t.by_name.begin(), t.by_name.end(), name, [&t](std::int16_t i, std::string_view n) {
    return std::string_view(t.vars[static_cast<std::size_t>(i)].name) < n;
  });
  if (it == t.by_name.end() || name != t.vars[static_cast<std::size_t>(*it)].name) return nullptr;
  return &t.vars[static_cast<std::size_t>(*it)];
}

bool lookup(std::string_view name, double& value) {
  if (const Variable* v = find_user(name)) {
    value = v->value;
    return true;
  }
  if (const Variable* v = find_fixed(name)) {
    value = v->value;
    return true;
  }
  return false;
}

void delete_user(std::string_view name) {
  Evaluator& s = ev();
  for (int i = 0; i < s.user_used; ++i) {
    Variable& v = s.user[static_cast<std::size_t>(i)];
    if (v.name[0] != '\0' && name == v.name) v = Variable {};
  }
  while (s.user_used > 0 && s.user[static_cast<std::size_t>(s.user_used - 1)].name[0] == '\0') --s.user_used;
}

// Into the first free entry; with none free the value is not stored.
void store_user(std::string_view name, double value) {
  Evaluator& s = ev();
  for (int i = 0; i < kUserFormulaVariables; ++i) {
    Variable& v = s.user[static_cast<std::size_t>(i)];
    if (v.name[0] != '\0') continue;
    std::memcpy(v.name, name.data(), std::min(name.size(), kFormulaNameLength));
    v.value = value;
    s.user_used = std::max(s.user_used, i + 1);
    return;
  }
}

// ---- The grammar, lowest precedence first ----

double expression(bool* assigned);  // level 1

// A group at its opening '(' that lies too deep is passed over whole, without
// recursion, and counts as 0.0.
double skip_group() {
  int open = 0;
  do {
    if (is_delim('(')) ++open;
    else if (is_delim(')')) --open;
    next_formula_token();
  } while (open > 0 && ev().type != TokenType::kNone);
  return 0.0;
}

// An argument or a parenthesised expression, one level deeper.
double nested_expression() {
  Evaluator& s = ev();
  ++s.depth;
  const double v = expression(nullptr);
  --s.depth;
  return v;
}

double number_value(const char* token) {
  double v = 0.0;
  const char* end = token + std::strlen(token);
  if (std::from_chars(token, end, v, std::chars_format::fixed).ec != std::errc()) return 0.0;
  return v;
}

using UnaryFunction = double (*)(double);
struct NamedFunction {
  const char* name;
  UnaryFunction f;
};
constexpr NamedFunction kUnaryFunctions[] = {
    {"exp", [](double x) { return std::exp(x); }},     {"log", [](double x) { return std::log(x); }},
    {"log10", [](double x) { return std::log10(x); }}, {"sqrt", [](double x) { return std::sqrt(x); }},
    {"floor", [](double x) { return std::floor(x); }}, {"ceil", [](double x) { return std::ceil(x); }},
    {"abs", [](double x) { return std::fabs(x); }},    {"sin", [](double x) { return std::sin(x); }},
    {"cos", [](double x) { return std::cos(x); }},     {"tan", [](double x) { return std::tan(x); }},
};

// The arguments after the current '(' up to and including the closing ')': each
// is evaluated (an empty one is 0.0), the first kFormulaMaxListArguments are kept
// in `kept`, and `last` receives the last one. Returns how many there were.
struct Arguments {
  std::array<double, kFormulaMaxListArguments> kept {};
  int count = 0;
  double last = 0.0;
};

Arguments read_arguments() {
  Arguments a;
  next_formula_token();  // the '('
  if (is_delim(')')) {
    next_formula_token();
    return a;
  }
  for (;;) {
    const double v = (is_delim(',') || is_delim(')')) ? 0.0 : nested_expression();
    if (a.count < kFormulaMaxListArguments) a.kept[static_cast<std::size_t>(a.count)] = v;
    ++a.count;
    a.last = v;
    if (is_delim(',')) {
      next_formula_token();
      continue;
    }
    if (is_delim(')')) next_formula_token();
    return a;
  }
}

// The current token is the '(' after the function's name.
double function_call(std::string_view name) {
  Evaluator& s = ev();
  if (s.depth >= kFormulaMaxNesting) return skip_group();
  for (const NamedFunction& f : kUnaryFunctions)
    if (name == f.name) return f.f(read_arguments().last);
  if (name == "min" || name == "max") {
    const Arguments a = read_arguments();
    const std::span<const double> used(a.kept.data(), static_cast<std::size_t>(std::min(a.count, kFormulaMaxListArguments)));
    return name == "min" ? formula_min(used) : formula_max(used);
  }
  // An unknown function ends the evaluation: the rest of the text is ignored.
  s.pos = s.text.size();
  s.type = TokenType::kNone;
  s.token[0] = '\0';
  return 0.0;
}

// Level 12.
double primary() {
  Evaluator& s = ev();
  if (is_delim('(')) {
    if (s.depth >= kFormulaMaxNesting) return skip_group();
    next_formula_token();
    if (is_delim(')')) next_formula_token();
    const double v = nested_expression();
    next_formula_token();  // the closing parenthesis, whatever it is
    return v;
  }
  if (s.type == TokenType::kNumber) {
    const double v = number_value(s.token);
    next_formula_token();
    return v;
  }
  if (s.type == TokenType::kName) {
    char name[kFormulaNameLength + 1];
    std::memcpy(name, s.token, sizeof name);
    next_formula_token();
    if (is_delim('(')) return function_call(name);
    double v = 0.0;
    lookup(name, v);  // an undefined name is 0.0
    return v;
  }
  // An operator where an operand belongs, a stray ')', or the end.
  next_formula_token();
  return 0.0;
}

// Level 11: one leading sign or '!'.
double unary() {
  if (is_delim('-') || is_delim('+') || (is_delim('!') && next_char() != '=')) {
    const char op = ev().token[0];
    next_formula_token();
    const double v = primary();
    if (op == '-') return -v;
    if (op == '!') return is_zero(v) ? 1.0 : 0.0;
    return v;
  }
  return primary();
}

// Level 10: one '^' only; a second ends the evaluation where it stands.
double power() {
  double a = unary();
  if (is_delim('^')) {
    next_formula_token();
    a = std::pow(a, unary());
  }
  return a;
}

// Level 9.
double product() {
  double a = power();
  for (;;) {
    if (is_delim('*')) {
      next_formula_token();
      a *= power();
    } else if (is_delim('/')) {
      next_formula_token();
      const double b = power();
      a = is_zero(b) ? 0.0 : a / b;
    } else if (is_delim('%')) {
      next_formula_token();
      const double b = power();
      a = is_zero(b) ? 0.0 : std::fmod(a, b);
    } else {
      return a;
    }
  }
}

// Level 8.
double sum() {
  double a = product();
  for (;;) {
    if (is_delim('+')) {
      next_formula_token();
      a += product();
    } else if (is_delim('-')) {
      next_formula_token();
      a -= product();
    } else {
      return a;
    }
  }
}

// Level 7: < > <= >=, each read as one or two delimiter tokens.
double comparison() {
  double a = sum();
  while (is_delim('<') || is_delim('>')) {
    const char op = ev().token[0];
    const bool or_equal = next_char() == '=';
    next_formula_token();
    if (or_equal) next_formula_token();
    const double b = sum();
    bool r;
    if (op == '<') r = or_equal ? a - b < kFormulaTolerance : b - a > kFormulaTolerance;
    else r = or_equal ? b - a < kFormulaTolerance : a - b > kFormulaTolerance;
    a = r ? 1.0 : 0.0;
  }
  return a;
}

// Level 6: == and !=.
double equality() {
  double a = comparison();
  while ((is_delim('=') || is_delim('!')) && next_char() == '=') {
    const bool equal = is_delim('=');
    next_formula_token();
    next_formula_token();
    const double d = std::fabs(a - comparison());
    a = (equal ? d < kFormulaTolerance : d > kFormulaTolerance) ? 1.0 : 0.0;
  }
  return a;
}

// Levels 5 and 4: a single '&' or '|' works on 16-bit integers.
double bit_and() {
  double a = equality();
  while (is_delim('&') && next_char() != '&') {
    next_formula_token();
    a = static_cast<std::int16_t>(formula_integer(a) & formula_integer(equality()));
  }
  return a;
}

double bit_or() {
  double a = bit_and();
  while (is_delim('|') && next_char() != '|') {
    next_formula_token();
    a = static_cast<std::int16_t>(formula_integer(a) | formula_integer(bit_and()));
  }
  return a;
}

// Level 3: both operands are always evaluated.
double logical_and() {
  double a = bit_or();
  while (is_delim('&') && next_char() == '&') {
    next_formula_token();
    next_formula_token();
    const double b = bit_or();
    a = (!is_zero(a) && !is_zero(b)) ? 1.0 : 0.0;
  }
  return a;
}

// Level 2.
double logical_or() {
  double a = logical_and();
  while (is_delim('|') && next_char() == '|') {
    next_formula_token();
    next_formula_token();
    const double b = logical_and();
    a = (!is_zero(a) || !is_zero(b)) ? 1.0 : 0.0;
  }
  return a;
}

// Level 1: an assignment at the start of a formula, a parenthesised expression or
// a function argument; its right side is level 2, so "a=b=1" compares.
double expression(bool* assigned) {
  Evaluator& s = ev();
  if (s.type != TokenType::kName || at(s, s.pos) != '=' || at(s, s.pos + 1) == '=') return logical_or();
  char name[kFormulaNameLength + 1];
  std::memcpy(name, s.token, sizeof name);
  if (assigned) *assigned = true;
  next_formula_token();  // the name
  next_formula_token();  // the '='
  if (s.type == TokenType::kNone) {
    delete_user(name);
    return 0.0;
  }
  const double v = logical_or();
  delete_user(name);
  store_user(name, v);
  return v;
}

}  // namespace

void evaluate_formula(std::string_view text, double& value, int& assignment) {
  Evaluator& s = ev();
  if (const std::size_t nul = text.find('\0'); nul != std::string_view::npos) text = text.substr(0, nul);
  s.text = text;
  s.pos = 0;
  s.depth = 0;
  next_formula_token();
  bool assigned = false;
  value = s.type == TokenType::kNone ? 0.0 : expression(&assigned);
  assignment = assigned ? 1 : 0;
  // Text left over after the expression is ignored.
  s.text = {};
}

double formula_value(std::string_view text) {
  double v = 0.0;
  int assigned = 0;
  evaluate_formula(text, v, assigned);
  return v;
}

void set_named_variable(std::string_view name, double value, std::string_view formula) {
  if (const std::size_t nul = formula.find('\0'); nul != std::string_view::npos) formula = formula.substr(0, nul);
  if (!formula.empty()) value = formula_value(formula);
  char lowered[kFormulaNameLength + 2] = {};
  if (name.size() > kFormulaNameLength) return;  // no fixed variable has so long a name
  for (std::size_t i = 0; i < name.size(); ++i) lowered[i] = lower(name[i]);
  if (Variable* v = find_fixed(lowered)) v->value = value;
}

void reset_formula_variables() {
  Evaluator& s = ev();
  for (Variable& v : s.fixed.vars) v.value = -1.0;
  s.fixed.vars[static_cast<std::size_t>(s.fixed.p)].value = std::numbers::pi;
  s.fixed.vars[static_cast<std::size_t>(s.fixed.e)].value = std::numbers::e;
  s.user.fill(Variable {});
  s.user_used = 0;
}

int is_zero(double x) { return std::fabs(x) < kFormulaTolerance ? 1 : 0; }

double formula_min(std::span<const double> values) {
  if (values.empty()) return 0.0;
  double m = values[0];
  for (double v : values.subspan(1)) m = v < m ? v : m;
  return m;
}

double formula_max(std::span<const double> values) {
  if (values.empty()) return 0.0;
  double m = values[0];
  for (double v : values.subspan(1)) m = v > m ? v : m;
  return m;
}

std::int16_t formula_integer(double value) {
  if (!std::isfinite(value)) return 0;
  const double t = std::trunc(value);
  if (t < -2147483648.0 || t > 2147483647.0) return 0;
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(static_cast<std::uint32_t>(static_cast<std::int32_t>(t))));
}

bool formula_variable(std::string_view name, double& value) {
  // As a formula reads it: lower-cased and cut to a name's length.
  char lowered[kFormulaNameLength + 1] = {};
  name = name.substr(0, kFormulaNameLength);
  for (std::size_t i = 0; i < name.size(); ++i) lowered[i] = lower(name[i]);
  return lookup(lowered, value);
}
