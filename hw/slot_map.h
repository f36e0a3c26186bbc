#pragma once
// Which named slot sits on which terminal point, per board model. Every list
// names "slot1".."slot12" in order, slot N on TP N-1; a model index the
// tables do not know (an unidentified board, 0xFF) has no slots.

#include <cstdint>
#include <span>
#include <string_view>

struct tslotmap_entry {
  std::string_view slotname;
  uint8_t slotnumber = 0;
  uint8_t TP = 0;
};

// Where no slot applies (DFM meters and rule actions registering devices).
inline constexpr tslotmap_entry null_slot{"null", 0, 0};

std::span<const tslotmap_entry> SlotList(uint8_t hw_model_number);
