// The formula evaluator: the grammar level by level, its edge cases as one table
// (text, result, and the variables a formula leaves behind), and the texts a
// corrupt study file could carry.
#include "pages/formula.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <utility>
#include <vector>

namespace {

// Runs formula texts through the evaluator and checks the value, the assignment flag and the
// variables left behind. Those variables outlive a call, so the fixture clears them on both sides
// of a test, and formulas within a test depend on their order. The tables go through run_cases,
// which calls evaluate_formula and then reads variables back by name; the lifetime tests chain
// formula_value calls, with set_named_variable filling the fixed names. Conversion, minimum,
// maximum and the nesting bound are checked directly.
class Formula : public testing::Test {
 protected:
  void SetUp() override { reset_formula_variables(); }
  void TearDown() override { reset_formula_variables(); }
};

struct Var {
  const char* name;
  double value;
};

struct Case {
  const char* text;
  double result;
  int assignment = 0;
  std::vector<Var> after = {};  // variables as later formulas read them
};

// The flag is needed because 0.0 is also a real value: after "a=b=1" the variable a exists and
// holds 0.0.
double user_or_fixed(const char* name, bool& defined) {
  double v = 0.0;
  defined = formula_variable(name, v);
  return v;
}

// Each case runs on fresh variables, after the formulas listed before it in `setup`.
void run_cases(const std::vector<Case>& cases, const std::vector<const char*>& setup = {}) {
  for (const Case& c : cases) {
    reset_formula_variables();
    for (const char* s : setup) formula_value(s);
    // No row expects -12345.0 or -1, so an output the evaluator failed to write shows up. Starting
    // from 0.0 and 0 would hide that in the many rows that expect just those values.
    double v = -12345.0;
    int assigned = -1;
    evaluate_formula(c.text, v, assigned);
    EXPECT_DOUBLE_EQ(v, c.result) << '"' << c.text << '"';
    EXPECT_EQ(assigned, c.assignment) << '"' << c.text << '"';
    for (const Var& var : c.after) {
      bool defined = false;
      EXPECT_DOUBLE_EQ(user_or_fixed(var.name, defined), var.value) << var.name << " after \"" << c.text << '"';
      EXPECT_TRUE(defined) << var.name << " after \"" << c.text << '"';
    }
  }
}

TEST_F(Formula, EdgeCases) {
  // Rows worth tracing before a change: | works on 16-bit integers, so 70000|0 keeps 70000 - 65536
  // = 4464. A second ^ ends the expression, so 2^3^2 stops at 2^3 = 8, and in (2^3^2)+1 the +1 is
  // not reached either. sqrt(4,9) gives 3 because the last argument counts. Of eleven arguments
  // max and min look at ten. The flag is 1 for an assignment at the top of the formula;
  // max(y=4,2)*y stores y yet reports 0.
  run_cases({
      {"", 0.0},
      {"   \t ", 0.0},
      {"$#$", 0.0},
      {"1/0", 0.0},
      {"7%0", 0.0},
      {"7%3", 1.0},
      {"-7%3", -1.0},
      {"0.1+0.2==0.3", 1.0},
      {"2>2", 0.0},
      {"2>=2", 1.0},
      {"5|2", 7.0},
      {"6&3", 2.0},
      {"2.9|0", 2.0},
      {"70000|0", 4464.0},
      {"-1|0", -1.0},
      {"-70000|0", -4464.0},
      {"x=3", 3.0, 1, {{"x", 3.0}}},
      {"max(1,5,3)", 5.0},
      {"min()", 0.0},
      {"max()", 0.0},
      {"sqrt(4,9)", 3.0},
      {"foo(2)+1", 0.0},
      {"1+foo(2)*50", 1.0},
      {"PA", -1.0},
      {"p", std::numbers::pi},
      {"e", std::numbers::e},
      {"pe", -1.0},
      {"pi", -1.0},
      {"2^3^2", 8.0},
      {"-2^2", 4.0},
      {"3 4", 3.0},
      {"1.2.3", 1.2},
      {".", 0.0},
      {".5*2", 1.0},
      // Numbers are runs of digits and points: 1e10 is the number 1 followed by
      // the name e10, which ends the expression.
      {"1e10|0", 1.0},
      // Beyond 32 bits, infinities and NaN convert to 0.
      {"10000000000|0", 0.0},
      {"-10000000000|1", 1.0},
      {"exp(1000)|0", 0.0},
      {"sqrt(-1)|0", 0.0},
      {"sqrt(-1)&255", 0.0},
      {"2147483647|0", -1.0},
      {"2147483648|0", 0.0},
      // A name keeps its first 10 letters; the rest of the run is consumed.
      {"abcdefghijkl=7", 7.0, 1, {{"abcdefghij", 7.0}, {"abcdefghijzz", 7.0}}},
      // A number keeps its first 31 characters; the rest of the run is consumed.
      {"1234567890123456789012345678901234567890+1", 1234567890123456789012345678901.0 + 1.0},
      {"x=", 0.0, 1},
      {"()+1", 1.0},
      {"(2^3^2)+1", 8.0},
      {"3=4", 3.0},
      {"!0", 1.0},
      {"!7", 0.0},
      {"--2", 0.0},
      {")", 0.0},
      {"max(1,2,3,4,5,6,7,8,9,10,11)", 10.0},
      {"min(5,4,3,2,1,6,7,8,9,10,0)", 1.0},
      {"max(,)", 0.0},
      {"sqrt(,16)", 4.0},
      {"sqrt()", 0.0},
      {"abs(-3)+floor(2.7)+ceil(2.1)", 8.0},
      {"log(e)+log10(100)+exp(0)", 4.0},
      {"sin(0)+cos(0)+tan(0)", 1.0},
      {"max(y=4,2)*y", 16.0, 0, {{"y", 4.0}}},
      {"(z=5)+z", 10.0, 0, {{"z", 5.0}}},
      {"a=b=1", 0.0, 1, {{"a", 0.0}}},
  });
}

TEST_F(Formula, EachLevelBindsAsWritten) {
  // Many rows change their value if two levels swap or a chain groups from the right: 4&5|2 is 4|2
  // = 6 but would be 4&7 = 4 with | first, and 8-2-1 is 5 rather than 8-1 = 7.
  run_cases({
      // Level 2 below 3: || binds loosest.
      {"1||0&&0", 1.0},
      {"0&&1||1", 1.0},
      {"0||0", 0.0},
      // 3 below 4: && over |.
      {"1&&2|0", 1.0},
      {"0|0&&1", 0.0},
      // 4 below 5: | over &.
      {"1|6&3", 3.0},
      {"4&5|2", 6.0},
      // 5 below 6: & over ==.
      {"3&1==1", 1.0},
      {"2==2&1", 1.0},
      // 6 below 7: == over <.
      {"1<2==1", 1.0},
      {"1==2<3", 1.0},
      {"1!=2", 1.0},
      {"2!=2", 0.0},
      // 7 below 8: < over +.
      {"1+1<3", 1.0},
      {"3<1+1", 0.0},
      {"1<=1", 1.0},
      {"2<=1", 0.0},
      {"1<1", 0.0},
      // 8 below 9: + over *.
      {"1+2*3", 7.0},
      {"2*3-1", 5.0},
      {"8-2-1", 5.0},
      {"8/4/2", 1.0},
      {"10%4*2", 4.0},
      // 9 below 10: * over ^.
      {"2*3^2", 18.0},
      {"3^2*2", 18.0},
      // 10 below 11: the sign belongs to the operand of ^.
      {"2^-1", 0.5},
      {"-3^3", -27.0},
      // 11 below 12: parentheses first.
      {"-(2+3)", -5.0},
      {"(1+2)*3", 9.0},
      {"!(1-1)", 1.0},
  });
}

TEST_F(Formula, ComparisonsUseTheTolerance) {
  struct Compare {
    std::string text;
    double result;
  };
  // As doubles, 0.1+0.2 exceeds 0.3 by about 5.6e-17, so a plain > would give 1. That difference
  // is below the tolerance and counts as equal, while 1 and 1.0000001 are far enough apart to stay
  // ordered.
  for (const auto& [text, result] : std::vector<Compare> {
           {"0.7+0.1==0.8", 1.0},
           {"1<1.0000001", 1.0},
           {"0.3<=0.1+0.2", 1.0},
           {"0.1+0.2>=0.3", 1.0},
           {"0.1+0.2>0.3", 0.0},
           {"0.1+0.2!=0.3", 0.0},
       })
    EXPECT_DOUBLE_EQ(formula_value(text), result) << text;
  // The limit lies between 2.2e-16 and 2.3e-16, and the sign of the value makes no difference.
  EXPECT_EQ(is_zero(2.2e-16), 1);
  EXPECT_EQ(is_zero(-2.2e-16), 1);
  EXPECT_EQ(is_zero(2.3e-16), 0);
  EXPECT_EQ(is_zero(0.0), 1);
}

TEST_F(Formula, AssignmentsLiveUntilTheNextPage) {
  formula_value("x=3");
  EXPECT_DOUBLE_EQ(formula_value("x*2"), 6.0);
  EXPECT_DOUBLE_EQ(formula_value("X*2"), 6.0) << "upper case reads lower case";
  // An assignment without a right side removes the user variable. The formula_variable check below
  // is what tells a removed x from one holding 0.0.
  formula_value("x=");
  EXPECT_DOUBLE_EQ(formula_value("x"), 0.0);
  double v = 0.0;
  EXPECT_FALSE(formula_variable("x", v));

  // A user variable hides a fixed one of its name until the page ends.
  set_named_variable("pa", 120.0);
  // The two layers stay apart: 7 and 8 go to a user variable while the fixed pa keeps 120, which
  // is why pa= brings 120 back.
  formula_value("pa=7");
  EXPECT_DOUBLE_EQ(formula_value("pa"), 7.0);
  formula_value("pa=8");
  EXPECT_DOUBLE_EQ(formula_value("pa"), 8.0) << "a new assignment replaces the old one";
  formula_value("pa=");
  EXPECT_DOUBLE_EQ(formula_value("pa"), 120.0);
  // tm is no fixed name, so the reset makes it vanish, whereas pa stays defined and returns to the
  // unmeasured -1.0.
  formula_value("tm=5");
  reset_formula_variables();
  EXPECT_DOUBLE_EQ(formula_value("pa"), -1.0);
  EXPECT_FALSE(formula_variable("tm", v));
}

TEST_F(Formula, UserVariablesStopAtFourHundred) {
  for (int i = 0; i < kUserFormulaVariables; ++i) formula_value("u" + std::to_string(i) + "=" + std::to_string(i));
  EXPECT_DOUBLE_EQ(formula_value("u399"), 399.0);
  EXPECT_DOUBLE_EQ(formula_value("extra=5"), 5.0) << "the value is still the result";
  double v = 0.0;
  EXPECT_FALSE(formula_variable("extra", v)) << "but there is no room to store it";
  // Without this removal extra=6 would find the table as full as extra=5 did.
  formula_value("u10=");
  formula_value("extra=6");
  EXPECT_TRUE(formula_variable("extra", v));
  EXPECT_DOUBLE_EQ(v, 6.0) << "a freed entry takes the next one";
}

TEST_F(Formula, FixedVariablesAreTheTwoHundredTwentyTwoNames) {
  // Every group, first and last letter; each starts unmeasured.
  const std::vector<std::pair<std::string, char>> groups = {
      {"c", 'l'},  {"g", 'l'},  {"m", 'l'},   {"n", 'l'},   {"pm", 'l'}, {"pn", 'l'}, {"p", 'z'},
      {"s", 'l'},  {"v", 'l'},  {"w", 'l'},   {"tp", 'z'},  {"tw", 'l'},
  };
  // These two hold constants, not the -1.0 the loop expects. The groups add 24 for c and g, 96 for
  // m, n, pm and pn with their v forms, 26 for p, 36 for s, v and w, 26 for tp and 12 for tw,
  // which makes 222.
  int count = 2;  // p and e
  for (const auto& [prefix, last] : groups) {
    for (char c = 'a'; c <= last; ++c) {
      const std::string name = prefix + c;
      double v = 0.0;
      ASSERT_TRUE(formula_variable(name, v)) << name;
      EXPECT_DOUBLE_EQ(v, -1.0) << name;
      ++count;
      if (prefix == "m" || prefix == "n" || prefix == "pm" || prefix == "pn") {
        ASSERT_TRUE(formula_variable(name + "v", v)) << name << "v";
        ++count;
      }
    }
  }
  EXPECT_EQ(count, kFixedFormulaVariables);
  double v = 0.0;
  for (const char* absent : {"cm", "pzv", "tm", "twm", "sz", "q", ""}) EXPECT_FALSE(formula_variable(absent, v)) << absent;
}

TEST_F(Formula, SetNamedVariable) {
  // A formula with text decides the value, so the 0.0 beside it loses to 120.
  set_named_variable("cA", 0.0, "120");
  EXPECT_DOUBLE_EQ(formula_value("ca"), 120.0);
  set_named_variable("TWB", 42.0);
  EXPECT_DOUBLE_EQ(formula_value("twb"), 42.0);
  set_named_variable("zz", 5.0, "7");
  double v = 0.0;
  EXPECT_FALSE(formula_variable("zz", v)) << "only fixed variables are set";
  set_named_variable("ga", 1.0, "q=3");
  EXPECT_DOUBLE_EQ(formula_value("ga"), 3.0);
  EXPECT_DOUBLE_EQ(formula_value("q"), 3.0) << "the formula's own assignment stays";
  // The length 8 is spelled out because a view built from the bare literal would stop at the NUL
  // and be empty.
  set_named_variable("ga", 9.0, std::string_view("\0ignored", 8));
  EXPECT_DOUBLE_EQ(formula_value("ga"), 9.0) << "a formula ends at its NUL";
}

TEST_F(Formula, MinAndMax) {
  const double values[] = {3.0, -2.0, 7.5, 0.0};
  EXPECT_DOUBLE_EQ(formula_min(values), -2.0);
  EXPECT_DOUBLE_EQ(formula_max(values), 7.5);
  EXPECT_DOUBLE_EQ(formula_min({}), 0.0);
  EXPECT_DOUBLE_EQ(formula_max({}), 0.0);
}

TEST_F(Formula, IntegerConversion) {
  struct Conversion {
    double value;
    std::int16_t result;
  };
  // The value is cut toward zero to 32 bits and its low 16 bits are read as signed: 32768 becomes
  // -32768, and -70000 + 65536 = -4464. Values beyond 32 bits must be sorted out before a cast,
  // since C++ leaves that conversion undefined.
  for (const Conversion& c : std::vector<Conversion> {
           {2.9, 2}, {-2.9, -2}, {32767.0, 32767}, {32768.0, -32768}, {65536.0, 0}, {70000.0, 4464},
           {-70000.0, -4464}, {2147483647.0, -1}, {-2147483648.0, 0}, {2147483648.0, 0}, {-2147483649.0, 0},
           {1e300, 0}, {INFINITY, 0}, {-INFINITY, 0}, {NAN, 0}})
    EXPECT_EQ(formula_integer(c.value), c.result) << c.value;
}

// Nesting beyond the bound gives 0.0 for that operand; the stack never grows
// with the text.
TEST_F(Formula, DeepNestingIsBounded) {
  const auto nested = [](int depth, const std::string& inside) {
    return std::string(static_cast<std::size_t>(depth), '(') + inside + std::string(static_cast<std::size_t>(depth), ')');
  };
  EXPECT_DOUBLE_EQ(formula_value(nested(kFormulaMaxNesting, "1")), 1.0);
  // One level too many: the innermost operand counts as 0.0, and 0 + 2 = 2 shows that the end of
  // the group is still found.
  EXPECT_DOUBLE_EQ(formula_value(nested(kFormulaMaxNesting + 1, "1") + "+2"), 2.0);
  EXPECT_DOUBLE_EQ(formula_value(nested(10000, "1")), 0.0);
  EXPECT_DOUBLE_EQ(formula_value(nested(10000, "1") + "+1"), 1.0) << "the text after the group is read";
  std::string calls;
  // Past the bound the inner call yields 0.0, and max(1,0) = 1 carries outward through the calls
  // around it.
  for (int i = 0; i < 10000; ++i) calls += "max(1,";
  calls += "1" + std::string(10000, ')');
  EXPECT_DOUBLE_EQ(formula_value(calls), 1.0) << "the outer calls still see their first argument";
  EXPECT_DOUBLE_EQ(formula_value(std::string(10000, '(')), 0.0) << "unclosed";
  EXPECT_DOUBLE_EQ(formula_value(std::string(10000, ')') + "5"), 0.0);
}

}  // namespace
