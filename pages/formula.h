// The formula evaluator of the page builders and the exports. Study files carry
// small arithmetic formulas (conditions, values printed into texts, colours,
// thicknesses, coordinates) over two kinds of variables: 222 fixed ones that the
// page builders set from each measured step (pa, the pressure of entry A; ma, the
// first mark of panel A ...) and up to 400 user variables that formulas create by
// assignment ("ri=max(pc,pd)/bm").
//
// One formula is evaluated at a time; the variables are process-wide and stay set
// for every later formula of the same page, until reset_formula_variables.
//
// Formulas come from study files restored from diskettes, so nothing in a text can
// make the evaluator misbehave: malformed text gives whatever the grammar makes of
// it, nesting deeper than kFormulaMaxNesting gives 0.0 for that operand, and every
// conversion of a value to an integer goes through formula_integer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

inline constexpr int kFixedFormulaVariables = 222;
inline constexpr int kUserFormulaVariables = 400;
inline constexpr std::size_t kFormulaNameLength = 10;   // longer names are cut to this
inline constexpr std::size_t kFormulaTokenLength = 31;  // longer tokens keep their first 31 characters
inline constexpr int kFormulaMaxNesting = 64;           // parentheses and function arguments
inline constexpr int kFormulaMaxListArguments = 10;     // min and max use at most this many
inline constexpr double kFormulaTolerance = 2.220446049250313e-16;

// Evaluates a formula, read up to its first NUL or the end of the text, upper-case
// letters as lower-case. `assignment` is 1 when the formula was an assignment at
// its top level, else 0. An empty text, or one without a token, gives 0.0.
void evaluate_formula(std::string_view text, double& value, int& assignment);
// The same for callers that want the value only.
double formula_value(std::string_view text);

// When `formula` is not empty its value replaces `value`; then the fixed variable
// named `name` (any case) receives it. A name that is no fixed variable is ignored.
void set_named_variable(std::string_view name, double value, std::string_view formula = {});

// Every fixed variable back to -1.0 (not measured), p to pi and e to e; every user
// variable freed. The page builders call it once per page.
void reset_formula_variables();

// 1 when |x| is below the tolerance, else 0. A value counts as true when this is 0.
int is_zero(double x);

// The smallest and largest of the values; 0.0 for none.
double formula_min(std::span<const double> values);
double formula_max(std::span<const double> values);

// The one conversion of a formula value to an integer (the | and & operators, the
// page builders' colours, thicknesses and coordinates): truncated toward zero and
// taken modulo 2^16 when it fits in 32 bits, as the instrument's 32-bit conversion
// gives; a value beyond 32 bits, an infinity or NaN gives 0.
std::int16_t formula_integer(double value);

// The value a formula reading `name` would get: a user variable first, then a
// fixed one. False for a name that is neither.
bool formula_variable(std::string_view name, double& value);
