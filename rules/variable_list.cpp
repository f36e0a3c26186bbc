#include "rules/variable_list.h"

#include <unordered_map>

#include "bridge/side/message_logger.h"
#include "core/console.h"
#include "rules/bus_value.h"

std::unique_ptr<tVariableList> VariableList;

tVariableList::~tVariableList() {
  // Actions may point at variables (and own device-manager entries): they go first.
  all_actions.clear();
  all_conditions.clear();
  all_variables.clear();
}

void tVariableList::Register_Variable(std::unique_ptr<tBaseVariable> variable) {
  variable->value = N2kDoubleNA;
  PrintLine("N2K:  Registering variable named " + variable->name);
  variables_by_name[variable->name] = variable.get();
  all_variables.push_back(std::move(variable));
  all_variables.back()->RegisterCompanions(*this);
}

void tVariableList::Register_Condition(std::unique_ptr<tBaseCondition> condition) {
  condition->logicvalue = is_unknown;
  condition->condition_status = not_checked;
  PrintLine("N2K:  Registering condition named " + condition->name);
  conditions_by_name[condition->name] = condition.get();
  all_conditions.push_back(std::move(condition));
  all_conditions.back()->RegisterCompanions(*this);
}

void tVariableList::Register_Action(std::unique_ptr<tBaseAction> action) {
  PrintLine("N2K:  Registering action for " + action->condition_name);
  all_actions.push_back(std::move(action));
}

void tVariableList::Register_PGNVariable(tPGNVariable* variable) {
  PrintLine("N2K:  Registering PGN variable for " + std::to_string(variable->PGN));
  all_pgn_variables.push_back(variable);
}

tBaseVariable* tVariableList::LookupVariable(const std::string& name) const {
  const auto found = variables_by_name.find(name);
  return found == variables_by_name.end() ? nullptr : found->second;
}

tBaseCondition* tVariableList::LookupCondition(const std::string& name) const {
  const auto found = conditions_by_name.find(name);
  return found == conditions_by_name.end() ? nullptr : found->second;
}

void tVariableList::ResolveAndInitialize() {
  ForEachVariable([this](tBaseVariable& v) { v.variable_status = v.ResolveDependencies(*this); });
  ForEachCondition([this](tBaseCondition& c) { c.condition_status = c.ResolveDependencies(*this); });
  ForEachAction([this](tBaseAction& a) { a.ResolveDependencies(*this); });
  RankGraph();
  ForEachVariable([](tBaseVariable& v) {
    PrintLine("N2K:  Initializing " + v.name);
    v.Initialize();
  });
  ForEachVariable([](tBaseVariable& v) { v.NotifyDependents(); });
}

// Kahn's walk from the inputs finds every object not fed by a loop; peeling
// what feeds nothing left over removes the objects merely downstream of a
// loop; what remains sits on a loop. The rest are ranked by their longest
// path from an input, with no recursion however long the chains are.
void tVariableList::RankGraph() {
  std::vector<tRuleNode*> nodes;
  nodes.reserve(all_variables.size() + all_conditions.size());
  ForEachVariable([&](tBaseVariable& v) { nodes.push_back(&v); });
  ForEachCondition([&](tBaseCondition& c) { nodes.push_back(&c); });
  std::unordered_map<const tRuleNode*, int> index;
  index.reserve(nodes.size());
  for (size_t i = 0; i < nodes.size(); ++i) index[nodes[i]] = static_cast<int>(i);

  const size_t n = nodes.size();
  std::vector<std::vector<int>> out(n), in(n);
  for (size_t i = 0; i < n; ++i) {
    const auto link = [&](const tRuleNode* to) {
      const auto found = index.find(to);
      if (found == index.end()) return;  // not registered here (cannot happen for resolved names)
      out[i].push_back(found->second);
      in[found->second].push_back(static_cast<int>(i));
    };
    for (const tBaseVariable* v : nodes[i]->dependent_variables) link(v);
    for (const tBaseCondition* c : nodes[i]->dependent_conditions) link(c);
  }

  // 1. Everything reachable without passing a loop.
  std::vector<int> pending(n);
  std::vector<int> ready;
  for (size_t i = 0; i < n; ++i) {
    pending[i] = static_cast<int>(in[i].size());
    if (pending[i] == 0) ready.push_back(static_cast<int>(i));
  }
  std::vector<bool> settled(n, false);
  while (!ready.empty()) {
    const int i = ready.back();
    ready.pop_back();
    settled[i] = true;
    for (const int d : out[i]) {
      if (--pending[d] == 0) ready.push_back(d);
    }
  }
  // 2. Of the rest, peel what feeds no other unsettled object.
  std::vector<int> feeds(n, 0);
  for (size_t i = 0; i < n; ++i) {
    if (settled[i]) continue;
    for (const int d : out[i]) feeds[i] += settled[d] ? 0 : 1;
    if (feeds[i] == 0) ready.push_back(static_cast<int>(i));
  }
  std::vector<bool> downstream(n, false);
  while (!ready.empty()) {
    const int i = ready.back();
    ready.pop_back();
    downstream[i] = true;
    for (const int s : in[i]) {
      if (!settled[s] && !downstream[s] && --feeds[s] == 0) ready.push_back(s);
    }
  }
  // 3. What is left is on a loop.
  std::vector<bool> circular(n, false);
  for (size_t i = 0; i < n; ++i) {
    if (settled[i] || downstream[i]) continue;
    circular[i] = true;
    nodes[i]->MarkCircular();
    if (dynamic_cast<tBaseVariable*>(nodes[i]) != nullptr) {
      PrintLine("N2K:  Circular dependencies detected at variable named '" + nodes[i]->name + "'");
    } else {
      PrintLine("N2K:  Circular dependencies detected at condition named " + nodes[i]->name);
    }
  }
  // 4. Ranks over the graph without the loops.
  for (size_t i = 0; i < n; ++i) {
    nodes[i]->rank = 0;
    pending[i] = 0;
    if (circular[i]) continue;
    for (const int s : in[i]) pending[i] += circular[s] ? 0 : 1;
    if (pending[i] == 0) ready.push_back(static_cast<int>(i));
  }
  while (!ready.empty()) {
    const int i = ready.back();
    ready.pop_back();
    for (const int d : out[i]) {
      if (circular[d]) continue;
      nodes[d]->rank = std::max(nodes[d]->rank, nodes[i]->rank + 1);
      if (--pending[d] == 0) ready.push_back(d);
    }
  }
}

void tVariableList::CheckAll() {
  ForEachVariable([](tBaseVariable& v) {
    if (v.check_periodically) v.Check();
  });
  ForEachCondition([](tBaseCondition& c) {
    if (c.check_periodically) c.Check();
  });
  ForEachAction([](tBaseAction& a) {
    if (a.check_periodically) a.Check();
    if (a.pending) {
      a.pending = false;
      a.PerformAction();
    }
  });
}

void tVariableList::GetValues(nlohmann::json& json) const {
  if (!json.is_object()) json = nlohmann::json::object();
  ForEachVariable([&](const tBaseVariable& v) { v.Add_json(json); });
  ForEachCondition([&](const tBaseCondition& c) { c.Add_json(json); });
}

void tVariableList::LogValues(tMessageLogger& logger) const {
  const auto log = [&logger](tRuleNode& node) {
    nlohmann::json entry = nlohmann::json::object();
    node.Add_json(entry);
    logger.LogValue(node.name, std::move(entry[node.name]));
    node.change_not_logged = false;
  };
  ForEachVariable(log);
  ForEachCondition(log);
  logger.ValueLoggingFlush();
}
