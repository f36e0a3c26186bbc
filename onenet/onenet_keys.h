#pragma once
// The OneNet state and the master key that protects the unicast channels.
// The key never ships with the program: a paired gateway reads it from its
// home directory at start-up.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

class tOneNet_Keys {
 public:
  static constexpr size_t key_len = 32;  // bytes of private_key the channels use

  // "open", "unpaired" or anything else (paired), as the configuration says.
  void SetState(std::string_view state);
  // Reads the Base64 key from `path` (default: "<home>/onenetkey").
  bool load();
  bool load(const std::string& path);

  bool valid_key = false;
  bool is_open = false;
  bool is_paired = false;
  bool is_unpaired = false;
  uint8_t private_key[256] = {};  // all zero until a key is loaded: the unpaired key
};

extern tOneNet_Keys OneNet_Master_Key;
