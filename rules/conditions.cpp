#include "rules/conditions.h"

tSwitchCondition::tSwitchCondition(tBaseVariable* variable) : source(variable) { name = variable->name; }

void tSwitchCondition::Update() { UpdateCondition(source->LogicValue()); }
