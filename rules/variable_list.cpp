/*
 * Implements the rule-set registry. Registration stores the owned objects and a name index, and
 * ResolveAndInitialize turns names into dependent links and then ranks the graph. RankGraph builds
 * index-based edge lists from each node's dependents and finds the nodes on loops with an
 * iterative Tarjan pass. It then gives every other node its longest-path rank in a topological
 * walk. Destruction releases actions, then conditions, then variables.
 */
#include "rules/variable_list.h"

#include <algorithm>
#include <unordered_map>
#include <utility>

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
  // Whatever the object set, its value starts not available.
  variable->value = N2kDoubleNA;
  PrintLine("N2K:  Registering variable named " + variable->name);
  // A repeated name overwrites the index entry, so lookups find the newest object. The older one
  // stays owned and is still walked.
  variables_by_name[variable->name] = variable.get();
  all_variables.push_back(std::move(variable));
  // Companions register after their owner, so a reversed walk visits a timer's condition before
  // the timer.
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
  // Variables and conditions resolve before actions, which look up conditions. The returned status
  // becomes the object's own status, so a failed lookup leaves Evaluates() false.
  ForEachVariable([this](tBaseVariable& v) { v.variable_status = v.ResolveDependencies(*this); });
  ForEachCondition([this](tBaseCondition& c) { c.condition_status = c.ResolveDependencies(*this); });
  ForEachAction([this](tBaseAction& a) { a.ResolveDependencies(*this); });
  // Ranking needs the dependent links the resolutions just added. Marking a node circular
  // overwrites its resolved status.
  RankGraph();
  ForEachVariable([](tBaseVariable& v) {
    PrintLine("N2K:  Initializing " + v.name);
    v.Initialize();
  });
  // Notification happens after every variable has its initial value. UpdateVariable skips
  // unchanged values, so a variable that stayed not available would otherwise never make its
  // dependents evaluate.
  ForEachVariable([](tBaseVariable& v) { v.NotifyDependents(); });
}

namespace {

// Tarjan's strongly connected components, with an explicit stack so a chain
// of any length cannot exhaust the call stack. A node is on a loop when its
// component holds more than one node or it reads itself.
std::vector<bool> NodesOnLoops(const std::vector<std::vector<int>>& out) {
  // order holds each node's discovery index (-1 until visited). low holds the smallest discovery
  // index reachable while staying among stacked nodes.
  const int n = static_cast<int>(out.size());
  std::vector<bool> on_loop(n, false);
  std::vector<int> order(n, -1), low(n, 0);
  std::vector<bool> stacked(n, false);
  std::vector<int> stack;
  // Each entry stands in for one recursive call: the node and the next of its edges to follow.
  std::vector<std::pair<int, size_t>> calls;  // node, next edge to follow
  int visited = 0;
  const auto enter = [&](int v) {
    order[v] = low[v] = visited++;
    stack.push_back(v);
    stacked[v] = true;
    calls.emplace_back(v, 0);
  };
  for (int root = 0; root < n; ++root) {
    if (order[root] >= 0) continue;
    enter(root);
    while (!calls.empty()) {
      const int v = calls.back().first;
      // The node and edge are copied and the edge index advanced before enter may grow calls.
      // Returning to this frame then resumes at the next edge.
      const size_t edge = calls.back().second++;
      if (edge < out[v].size()) {
        const int w = out[v][edge];
        if (order[w] < 0) {
          enter(w);
        } else if (stacked[w]) {
          low[v] = std::min(low[v], order[w]);
        }
        continue;
      }
      calls.pop_back();
      // On return the child's low passes to its caller, as after a recursive call.
      if (!calls.empty()) low[calls.back().first] = std::min(low[calls.back().first], low[v]);
      if (low[v] != order[v]) continue;
      size_t first = stack.size();
      while (stack[--first] != v) {
      }
      // Trace A→B, B→A: low[B] drops to 0 through the edge to A, so B is no root. A closes the
      // component {A, B}, which is a loop. A single node counts only with an edge to itself.
      const bool loop = stack.size() - first > 1 || std::find(out[v].begin(), out[v].end(), v) != out[v].end();
      for (size_t i = first; i < stack.size(); ++i) {
        stacked[stack[i]] = false;
        on_loop[stack[i]] = loop;
      }
      stack.resize(first);
    }
  }
  return on_loop;
}

}  // namespace

// Objects on a loop are marked and left out; the rest are ranked by their
// longest path from an input. An object merely downstream of a loop (or
// between two loops) is not on one and still evaluates.
void tVariableList::RankGraph() {
  // Nodes are variables and then conditions, each in walk order. A node's index is its position
  // here.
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

  const std::vector<bool> circular = NodesOnLoops(out);
  for (size_t i = 0; i < n; ++i) {
    if (!circular[i]) continue;
    nodes[i]->MarkCircular();
    if (dynamic_cast<tBaseVariable*>(nodes[i]) != nullptr) {
      PrintLine("N2K:  Circular dependencies detected at variable named '" + nodes[i]->name + "'");
    } else {
      PrintLine("N2K:  Circular dependencies detected at condition named " + nodes[i]->name);
    }
  }

  std::vector<int> pending(n, 0);
  std::vector<int> ready;
  for (size_t i = 0; i < n; ++i) {
    nodes[i]->rank = 0;
    if (circular[i]) continue;
    // Only inputs off loops are counted. A node fed only by a loop starts ready with rank 0.
    for (const int s : in[i]) pending[i] += circular[s] ? 0 : 1;
    if (pending[i] == 0) ready.push_back(static_cast<int>(i));
  }
  while (!ready.empty()) {
    const int i = ready.back();
    ready.pop_back();
    for (const int d : out[i]) {
      if (circular[d]) continue;
      // Trace A→B, B→D, A→D: D first gets 1 from A and then 2 from B. A node is pushed only when
      // its last counted input is done, so its rank is final by then.
      nodes[d]->rank = std::max(nodes[d]->rank, nodes[i]->rank + 1);
      if (--pending[d] == 0) ready.push_back(d);
    }
  }
}

void tVariableList::CheckAll() {
  ForEachVariable([](tBaseVariable& v) {
    // Variables are checked before actions, so a timer that reaches its maximum can queue actions
    // that this same pass performs.
    if (v.check_periodically) v.Check();
  });
  ForEachCondition([](tBaseCondition& c) {
    if (c.check_periodically) c.Check();
  });
  ForEachAction([](tBaseAction& a) {
    if (a.check_periodically) a.Check();
    if (a.pending) {
      // pending is cleared before the call. If performing the action queues it again, it stays
      // pending for the next pass.
      a.pending = false;
      a.PerformAction();
    }
  });
}

void tVariableList::GetValues(nlohmann::json& json) const {
  // A non-object argument is replaced, because each Add_json adds members by name.
  if (!json.is_object()) json = nlohmann::json::object();
  ForEachVariable([&](const tBaseVariable& v) { v.Add_json(json); });
  ForEachCondition([&](const tBaseCondition& c) { c.Add_json(json); });
}

void tVariableList::LogValues(tMessageLogger& logger) const {
  // What each object adds of itself: a companion that shares its owner's
  // name (a timer's condition) adds nothing and takes no place in the line.
  nlohmann::json entry = nlohmann::json::object();
  // entry is moved into the logger and emptied for each object. change_not_logged is reset for
  // every object walked, even one that added nothing.
  const auto log = [&logger, &entry](tRuleNode& node) {
    node.Add_json(entry);
    for (auto& [name, value] : entry.items()) logger.LogValue(name, std::move(value));
    entry.clear();
    node.change_not_logged = false;
  };
  ForEachVariable(log);
  ForEachCondition(log);
  logger.ValueLoggingFlush();
}
