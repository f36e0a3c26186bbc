#pragma once
// The states and kinds every rule-engine object shares.

#include <cstdint>

#include "n2k/n2k_msg.h"  // N2kDoubleNA: "not available" everywhere in the engine

enum tLogicState : uint8_t { is_false = 0, is_true = 1, is_unknown = 2, has_changed = 3 };
constexpr int n_tStateValue_states = 4;

enum tValueStatus : uint8_t {
  not_checked = 0,
  is_good = 1,
  is_NA = 2,
  unresolved_reference = 3,
  circular_reference = 4,
};

enum tDataType : uint8_t {
  bitfield_type = 0,
  uint_type = 1,
  sint_type = 2,
  ufloat_type = 3,
  sfloat_type = 4,
  binary_type = 5,
};

inline bool IsNA(double value) { return value == N2kDoubleNA; }
