#pragma once
// The item factories of the two sections: each reads the item's kind,
// builds that object, and registers it (with its companions) in list when
// its settings are complete; otherwise it prints the kind's message and the
// object is dropped.

class tXML_settings;
class tVariableList;

// A "ZEL/values" item: "type" "busvalue", "limit", "user" ("uservar"
// "counter", "mem", "timer", "calc") or "usersw" ("usersw" "combine",
// "compare"; "combine" with "operation" "formula" makes a formula).
void LoadVariableItem(tVariableList& list, tXML_settings& settings);
// A "ZEL/actions" item by its "actiontype".
void LoadActionItem(tVariableList& list, tXML_settings& settings);
