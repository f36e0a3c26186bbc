/*
 * Walks the table given by SetModules, which must run first. Start stages and stop hooks scan
 * every module in table order on each call. Pass hooks are sorted by stage into flat lists when
 * the table is set, so each pass runs only those lists. Command lookup compares the hash, then the
 * word.
 */
#include "core/module.h"

#include <array>
#include <vector>

namespace {

std::span<const tModule* const> table;
// The pass hooks by stage, gathered once so a pass walks only what runs.
std::array<std::vector<void (*)()>, Pass_Stage_Count> pass_hooks;

}  // namespace

void SetModules(std::span<const tModule* const> modules) {
  table = modules;
  // Cleared so that a second SetModules replaces the hooks rather than adding to them.
  for (auto& hooks : pass_hooks) hooks.clear();
  for (const tModule* module : table) {
    // Within a stage, hooks stay in table order and then in each module's own order.
    for (const tPassHook& hook : module->pass) pass_hooks[static_cast<size_t>(hook.stage)].push_back(hook.run);
  }
}

void RunStartStage(tStartStage stage) {
  for (const tModule* module : table) {
    for (const tStartHook& hook : module->start) {
      if (hook.stage == stage) hook.run();
    }
  }
}

void RunPassStage(tPassStage stage) {
  for (void (*run)() : pass_hooks[static_cast<size_t>(stage)]) run();
}

void AddWaitSources(tWaitSet& set) {
  for (const tModule* module : table) {
    if (module->wait_sources) module->wait_sources(set);
  }
}

void RunStopHooks() {
  for (const tModule* module : table) {
    if (module->stop) module->stop();
  }
}

const tCommand* FindModuleCommand(std::string_view word) {
  const uint64_t hash = constant_hash(word);
  for (const tModule* module : table) {
    for (const tCommand& command : module->commands) {
      // The hash filters quickly and the word comparison settles collisions. When a word appears
      // twice, the first in table order wins.
      if (command.hash == hash && command.word == word) return &command;
    }
  }
  return nullptr;
}
