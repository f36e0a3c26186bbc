/*
 * Calculated values: the tokenised expression is split once into factors and a string of operator
 * characters, then evaluated left to right whenever an input changes. ResolveDependencies looks
 * each name up as a variable, then as a condition, and registers the value as their dependent. It
 * then replaces expression with the operator string. Evaluate walks that string, and each
 * two-operand operator takes the next factor. tCalcCondition owns a tCalcVariable until
 * RegisterCompanions hands it to the list, and follows that value's truth.
 */
#include "rules/expression.h"

#include <cmath>
#include <cstdio>
#include <string_view>

#include "core/config.h"
#include "core/console.h"
#include "core/utils.h"
#include "rules/variable_list.h"

namespace {

// Operator characters as they stand in the text; keywords add '(' and ')'.
constexpr std::string_view operators = "+*/-|&!?=^<>";

// "GT", "GE", "LE", "LT" as their operator characters; 0 for any other word.
char KeywordOperator(std::string_view word) {
  // '(' and ')' are not in operators, so they reach the sequence only through these keywords.
  if (word == "GT") return '>';
  if (word == "GE") return ')';
  if (word == "LE") return '(';
  if (word == "LT") return '<';
  return 0;
}

// A character the front end never writes: blanks, control characters.
bool Stray(char c) {
  // The unsigned cast keeps bytes of 0x80 and above from counting as stray.
  const auto byte = static_cast<unsigned char>(c);
  return byte <= ' ' || byte == 0x7F;
}

// Control characters as \xNN, so the console line stays one line.
std::string Shown(char c) {
  const auto byte = static_cast<unsigned char>(c);
  if (byte >= ' ' && byte != 0x7F) return std::string(1, c);
  char hex[8];
  // A tab, for instance, is shown as \x09.
  std::snprintf(hex, sizeof hex, "\\x%02X", static_cast<unsigned char>(c));
  return hex;
}

void UnrecognizedCharacter(char c) { PrintLine("N2K:  Unrecognized character in expression '" + Shown(c) + "'"); }

// A variable shown as percent gives a fraction: 45 becomes 0.45. A condition gives 1, 0, or not
// available when unknown. Otherwise the constant is used.
double FactorNumber(const tCalcFactor& factor) {
  if (factor.variable != nullptr) {
    if (!factor.variable->HasValue()) return N2kDoubleNA;
    return factor.percent ? factor.variable->value / 100 : factor.variable->value;
  }
  if (factor.condition != nullptr) {
    switch (factor.condition->State()) {
      case is_true:
        return 1;
      case is_false:
        return 0;
      default:
        return N2kDoubleNA;
    }
  }
  return factor.value;
}

// a op b for a consuming operator; false in known for a character that is none.
double Apply(char op, double a, double b, bool& known) {
  // known starts true, so the not-available return and the logic cases report a known operator.
  known = true;
  // This returns before the operator is looked at, so a bad character with a not-available operand
  // goes unreported.
  if (IsNA(a) || IsNA(b)) return N2kDoubleNA;
  double result;
  switch (op) {
    case '+':
      result = a + b;
      break;
    case '-':
      result = a - b;
      break;
    case '*':
      result = a * b;
      break;
    case '/':
      // Division by zero is not available, not infinity.
      if (b == 0) return N2kDoubleNA;
      result = a / b;
      break;
    case '&':
      // Logic and comparison results are always 0 or 1 and skip the finiteness check.
      return (a != 0 && b != 0) ? 1 : 0;
    case '|':
      return (a != 0 || b != 0) ? 1 : 0;
    case '^':
      return ((a != 0) != (b != 0)) ? 1 : 0;
    case '=':
      return a == b ? 1 : 0;
    case '<':
      return a < b ? 1 : 0;
    case '(':
      return a <= b ? 1 : 0;
    case '>':
      return a > b ? 1 : 0;
    case ')':
      return a >= b ? 1 : 0;
    default:
      known = false;
      return N2kDoubleNA;
  }
  // An overflow is no reading either.
  return std::isfinite(result) ? result : N2kDoubleNA;
}

}  // namespace

// The key is read as optional, but an empty name still fails below.
bool tCalcVariable::SaveSettings(tXML_settings* settings) {
  name = settings->Get("key", false);
  dformat = settings->Get("dformat", false);
  expression = settings->Get("expr", true);
  if (settings->OK() && !name.empty()) return true;
  PrintLine("N2K:  Unable to register calculated variable named " + name);
  return false;
}

// Names end with '$', numbers with '#', keywords with '@'; operator
// characters collect apart, in their order.
tValueStatus tCalcVariable::ResolveDependencies(const tVariableList& list) {
  factors.clear();
  calc_error = false;
  // Only the value's own dformat decides whether Check scales the result.
  percent_result = dformat == "percent";
  tValueStatus status = is_good;
  std::string sequence;
  std::string token;
  // For "a$3#GE@": "a" becomes a variable factor, "3" becomes a constant, and "GE" adds ')'. The
  // factors are [a, 3] and the sequence is ")", so the value is a >= 3.
  for (const char c : expression) {
    if (c == '$') {
      PrintLine("N2K:  Factor is " + token);
      tCalcFactor factor;
      factor.variable = list.LookupVariable(token);
      if (factor.variable != nullptr) {
        factor.percent = factor.variable->dformat == "percent";
        factor.variable->AddDependent(this);
      } else if ((factor.condition = list.LookupCondition(token)) != nullptr) {
        factor.condition->AddDependent(this);
      } else {
        PrintLine("N2K:  Cannot resolve reference to " + token);
        status = unresolved_reference;
      }
      // An unresolved factor is still stored, so later factors keep their places against the
      // operators; status records the failure.
      factors.push_back(factor);
      token.clear();
    } else if (c == '#') {
      tCalcFactor factor;
      if (!ParseFiniteNumber(token, factor.value)) {
        PrintLine("N2K:  Cannot interpret number " + token);
        status = unresolved_reference;
      }
      factors.push_back(factor);
      token.clear();
    } else if (c == '@') {
      const char op = KeywordOperator(token);
      if (op == 0) {
        // Skipping it would apply the next operator to the wrong factors.
        PrintLine("N2K:  Invalid operator keyword in expression " + token);
        status = unresolved_reference;
      } else {
        sequence.push_back(op);
      }
      token.clear();
    } else if (operators.find(c) != std::string_view::npos) {
      sequence.push_back(c);
    } else if (Stray(c)) {
      UnrecognizedCharacter(c);
      return unresolved_reference;
    } else {
      token.push_back(c);
    }
  }
  if (!token.empty()) {
    // Text with no '$', '#' or '@' after it is neither name nor number.
    UnrecognizedCharacter(token.front());
    return unresolved_reference;
  }
  // From here expression holds only operators; "a$b$+" becomes "+".
  expression = std::move(sequence);
  if (factors.empty()) {
    PrintLine("N2K:  Invalid expression - could not resolve");
    return unresolved_reference;
  }
  return status;
}

double tCalcVariable::Evaluate() {
  // The first factor seeds the result, and there is no precedence: "a$b$c$+*" gives (a + b) * c.
  if (factors.empty()) return N2kDoubleNA;
  size_t next = 0;
  double result = FactorNumber(factors[next++]);
  for (const char op : expression) {
    // '!' takes no factor: not available stays not available, 0 becomes 1, and anything else
    // becomes 0.
    if (op == '!') {
      if (!IsNA(result)) result = result == 0 ? 1 : 0;
      continue;
    }
    // '?' tests availability: 1 when not available, else 0, and never itself not available.
    if (op == '?') {
      result = IsNA(result) ? 1 : 0;
      continue;
    }
    // More operators than factors is an error; factors left over after the last operator are
    // ignored.
    if (next == factors.size()) {
      PrintLine("N2K:  Invalid expression - operator without a factor in " + name);
      calc_error = true;
      return N2kDoubleNA;
    }
    bool known = true;
    result = Apply(op, result, FactorNumber(factors[next++]), known);
    // calc_error stays set, so Check never evaluates this value again.
    if (!known) {
      UnrecognizedCharacter(op);
      calc_error = true;
      return N2kDoubleNA;
    }
  }
  return result;
}

void tCalcVariable::Check() {
  if (calc_error || !Evaluates()) return;
  double result = Evaluate();
  // A failed evaluation leaves the previous value in place.
  if (calc_error) return;
  if (!IsNA(result) && percent_result) {
    // A result of 0.45 is shown as 45.
    result *= 100;
    if (!std::isfinite(result)) result = N2kDoubleNA;
  }
  UpdateVariable(result);
}

// The raw pointer stays valid after the unique_ptr is moved into the list, because the object
// itself does not move.
tCalcCondition::tCalcCondition() : pending_value_(std::make_unique<tCalcVariable>()) {
  calculated_condition_value = pending_value_.get();
}

bool tCalcCondition::SaveSettings(tXML_settings* settings) {
  if (!calculated_condition_value->SaveSettings(settings)) {
    PrintLine("N2K:  Error adding calculation for condition " + settings->Get("key", false));
    return false;
  }
  // The condition takes its value's name, so the pair share one name.
  name = calculated_condition_value->name;
  return true;
}

void tCalcCondition::RegisterCompanions(tVariableList& list) {
  // After the move pending_value_ is empty, so a second call registers nothing.
  if (pending_value_) list.Register_Variable(std::move(pending_value_));
}

// The value was resolved with the variables, before any condition.
tValueStatus tCalcCondition::ResolveDependencies(const tVariableList& /*list*/) {
  // Being a dependent makes each change of the value run Update.
  calculated_condition_value->AddDependent(this);
  return calculated_condition_value->Evaluates() ? is_good : unresolved_reference;
}

void tCalcCondition::Update() { UpdateCondition(calculated_condition_value->LogicValue()); }
