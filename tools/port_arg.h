#pragma once
// A TCP port given on a tool's command line: 1 to 65535, digits only.

#include <charconv>
#include <cstdint>
#include <optional>
#include <string_view>

inline std::optional<uint16_t> ParsePort(std::string_view text) {
  unsigned port = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), port);
  if (error != std::errc() || end != text.data() + text.size() || port == 0 || port > 65535) return std::nullopt;
  return static_cast<uint16_t>(port);
}
