#pragma once
// Loading, reloading and running the rule set of the configuration
// ("ZEL/values" and "ZEL/actions"). Main (service-loop) thread only: the
// command port hands RELOADVARS, VARS and SETVAR to the loop.

#include <memory>
#include <string>

class tXML_settings;
class tVariableList;

// Start-up: loads, resolves and initialises a new rule set and has the
// trackers attach bus values afresh. False when the file cannot be read.
bool Initialize_Variables();
// The same for a changed rule set; same-named variables keep their values
// (counters, memories, timers' counts survive) and no action is queued while
// the new set settles. The old set is destroyed only after the new one is in
// place and the trackers no longer point into it. False when the file cannot
// be read: the set in force then stays.
bool Reinitialize_Variables();
// Once per service-loop pass.
void CheckValueTimersAndActions();

// The factories the section loader calls once per item (empty items are ignored).
void SaveVariableSettings(tXML_settings* settings);
void SaveActionSettings(tXML_settings* settings);

// Loads a rule set into list from the configuration's two sections without
// touching the one in force (tests, benchmarks, reload).
bool LoadRuleSet(tVariableList& list);

// A user value (memory, counter, timer) set from outside, clamped to its
// limits. False when no user value has that name.
bool SetUserValue(const std::string& name, double value);
