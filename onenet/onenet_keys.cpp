#include "onenet/onenet_keys.h"

#include <openssl/evp.h>

#include <cstring>
#include <fstream>

#include "core/console.h"
#include "platform/paths.h"

tOneNet_Keys OneNet_Master_Key;

namespace {
// Shorter tokens cannot hold a key; longer ones would not fit private_key.
constexpr size_t min_token_len = 32;
constexpr size_t max_token_len = sizeof(tOneNet_Keys::private_key) / 3 * 4;
}  // namespace

void tOneNet_Keys::SetState(std::string_view state) {
  is_open = state == "open";
  is_unpaired = state == "unpaired";
  is_paired = !is_open && !is_unpaired;
}

bool tOneNet_Keys::load() { return load(HomeFile("onenetkey")); }

bool tOneNet_Keys::load(const std::string& path) {
  std::ifstream file(path);
  std::string token;
  if (!(file >> token)) {
    PrintLine("OneNet: Error reading OneNet master key - OneNet not active");
    return false;
  }
  if (token.size() < min_token_len) {
    PrintLine("OneNet: B64 Master Key not loaded - len = " + std::to_string(token.size()));
    return false;
  }
  // A bad token still counts as loaded, with whatever it decoded to (zeros when too long).
  uint8_t decoded[sizeof(private_key)] = {};
  const int got = token.size() <= max_token_len
                      ? EVP_DecodeBlock(decoded, reinterpret_cast<const unsigned char*>(token.data()),
                                        static_cast<int>(token.size()))
                      : -1;
  if (got < 0) PrintLine("OneNet: Error decoding master key");
  std::memcpy(private_key, decoded, sizeof(private_key));
  valid_key = true;
  return true;
}
