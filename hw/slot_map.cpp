/*
 * Maps each board model to its named slots. One fixed table lists all twelve slots in order, and
 * each model takes a prefix of it whose length comes from a per-model count. SlotList returns that
 * prefix as a view.
 */
#include "hw/slot_map.h"

#include <array>

#include "hw/mcu.h"

namespace {

constexpr std::array<tslotmap_entry, 12> All_Slots = {{{"slot1", 1, 0},
                                                       {"slot2", 2, 1},
                                                       {"slot3", 3, 2},
                                                       {"slot4", 4, 3},
                                                       {"slot5", 5, 4},
                                                       {"slot6", 6, 5},
                                                       {"slot7", 7, 6},
                                                       {"slot8", 8, 7},
                                                       {"slot9", 9, 8},
                                                       {"slot10", 10, 9},
                                                       {"slot11", 11, 10},
                                                       {"slot12", 12, 11}}};

// Slots per model index: C boards have none, A boards ten, B boards twelve,
// the test model one.
constexpr std::array<uint8_t, N_MODELS> Slot_Counts = {0, 10, 12, 10, 12, 0, 1};

}  // namespace

std::span<const tslotmap_entry> SlotList(uint8_t hw_model_number) {
  // An index at or above N_MODELS yields an empty span instead of reading past Slot_Counts.
  if (hw_model_number >= N_MODELS) return {};
  // The span views the static table, so it remains valid for the whole program. For example, a
  // count of 10 gives slot1 to slot10 on TP 0 to 9.
  return std::span(All_Slots).first(Slot_Counts[hw_model_number]);
}
