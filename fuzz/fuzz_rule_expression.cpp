// Arbitrary bytes as a calculated value's expression (and a formula's) in a
// small rule set built in memory: reading, ranking and the evaluations after
// a few input changes. Whatever the text, nothing crashes, values are a
// finite number or not available, and what could not be read never changes.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "rules/conditions.h"
#include "rules/expression.h"
#include "rules/user_values.h"
#include "rules/variable_list.h"

namespace {

tMemVariable* AddMem(tVariableList& list, const char* name, const char* dformat) {
  auto mem = std::make_unique<tMemVariable>();
  mem->name = name;
  mem->dformat = dformat;
  tMemVariable* raw = mem.get();
  list.Register_Variable(std::move(mem));
  return raw;
}

void Check(bool ok) {
  if (!ok) std::abort();
}

void CheckNode(const tBaseVariable& v) {
  Check(IsNA(v.value) || std::isfinite(v.value));
  if (v.variable_status == unresolved_reference || v.variable_status == circular_reference) Check(IsNA(v.value));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  if (!std::freopen("/dev/null", "w", stdout)) return 0;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 65536) return 0;
  const std::string text(reinterpret_cast<const char*>(data), size);
  tVariableList list;
  tMemVariable* a = AddMem(list, "a", "");
  tMemVariable* b = AddMem(list, "b", "percent");
  auto limit = std::make_unique<tLimitCondition>();
  limit->name = "on";
  limit->source_name = "a";
  limit->has_min = true;
  limit->minvalue = 1;
  list.Register_Condition(std::move(limit));

  auto calc = std::make_unique<tCalcVariable>();
  calc->name = "r";
  calc->expression = text;
  tCalcVariable* r = calc.get();
  list.Register_Variable(std::move(calc));
  // A formula over the same text, and a value fed by r.
  auto formula = std::make_unique<tCalcCondition>();
  formula->name = formula->calculated_condition_value->name = "f";
  formula->calculated_condition_value->expression = text;
  list.Register_Condition(std::move(formula));
  auto after = std::make_unique<tCalcVariable>();
  after->name = "s";
  after->expression = "r$f$+";
  list.Register_Variable(std::move(after));

  list.ResolveAndInitialize();
  const bool readable = r->Evaluates();
  const double inputs[][2] = {{0, 0}, {3, 50}, {N2kDoubleNA, 7}, {-2.5, N2kDoubleNA}, {1e308, 1e308}};
  for (const auto& [x, y] : inputs) {
    a->UpdateValue(x);
    b->UpdateValue(y);
    list.ForEachVariable(CheckNode);
    list.ForEachCondition([](const tBaseCondition& c) { Check(c.logicvalue <= is_unknown); });
    if (!readable) Check(IsNA(r->value));
  }
  return 0;
}
