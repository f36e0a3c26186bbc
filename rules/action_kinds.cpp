#include "core/config.h"
#include "core/console.h"
#include "rules/kinds.h"
#include "rules/variable_list.h"

// In progress: the action kinds join here.
void LoadActionItem(tVariableList& /*list*/, tXML_settings& settings) {
  PrintLine("N2K:  Unrecognized action type entry = '" + settings.Get("actiontype", false) + "'");
}
