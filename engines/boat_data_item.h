#pragma once
// A value an engine or sensor reported, with the time it was last seen: it
// counts for boat_data_life_secs, then reads as not available until it is
// reported again. Static values (identification, ratings) are asked for
// every few minutes and do not age.

#include <chrono>

#include "core/clock.h"

constexpr int boat_data_life_secs = 30;

template <typename T>
struct tBoatDataItem {
  T value{};
  zel::SteadyTime last_seen{};
  bool is_valid = false;
  bool ages = true;

  void Set(const T& v) {
    value = v;
    last_seen = zel::SteadyNow();
    is_valid = true;
  }
  // Recomputes and answers is_valid: set, and (for an ageing item) seen
  // within the life.
  bool Fresh() {
    if (is_valid && ages) is_valid = zel::SteadyNow() - last_seen <= std::chrono::seconds(boat_data_life_secs);
    return is_valid;
  }
  // The value while fresh, else the field's not-available value.
  T ValueOr(const T& not_available) { return Fresh() ? value : not_available; }
};
