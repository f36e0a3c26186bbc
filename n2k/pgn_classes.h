#pragma once
// Which PGNs the frame layer knows, which are network-management (system)
// messages, and which travel as fast packets. Anything not listed is an
// unknown single-frame PGN: still received and dispatched.

#include <cstdint>

namespace n2k {

struct tPGNRange {
  uint32_t first;
  uint32_t last;
};

inline constexpr uint32_t SystemSingleFramePGNs[] = {59392, 59904, 60160, 60416, 60928};
inline constexpr uint32_t SystemFastPacketPGNs[] = {65240, 126208};
inline constexpr uint32_t AlwaysFastPacketPGNs[] = {126464, 126996, 126998};

// Used while no first list has been set.
inline constexpr uint32_t DefaultSingleFramePGNs[] = {
    126992, 126993, 127245, 127250, 127251, 127257, 127488, 127493, 127501, 127505, 127508, 128259,
    128267, 129025, 129026, 129283, 130306, 130310, 130311, 130312, 130314, 130316, 130576};
// Every PGN devices send as fast packets (single-frame and network PGNs are
// listed above), and the whole proprietary fast-packet range last. A fast PGN
// missing here would be taken apart into 8-byte messages.
inline constexpr tPGNRange DefaultFastPacketPGNs[] = {
    {126720, 126720}, {126983, 126988}, {127233, 127233}, {127237, 127237}, {127489, 127491},
    {127494, 127498}, {127503, 127504}, {127506, 127507}, {127509, 127514}, {128275, 128275},
    {128520, 128520}, {128538, 128538}, {129029, 129029}, {129038, 129041}, {129044, 129045},
    {129284, 129285}, {129301, 129302}, {129538, 129538}, {129540, 129542}, {129545, 129545},
    {129547, 129547}, {129549, 129549}, {129551, 129551}, {129556, 129556}, {129792, 129810},
    {130052, 130054}, {130060, 130061}, {130064, 130074}, {130320, 130324}, {130330, 130330},
    {130561, 130567}, {130569, 130574}, {130577, 130578}, {130580, 130581}, {130583, 130584},
    {130586, 130586}, {130816, 131071}};

struct tPGNClass {
  bool known;
  bool system;
  bool fast_packet;
};

// Lists are zero-terminated, not owned, and must outlive the node (static
// tables in practice). The first list of each kind replaces the built-in one;
// the second extends it.
class tPGNLists {
 public:
  void SetSingleFrameMessages(const uint32_t* list) { single_[0] = list; }
  void ExtendSingleFrameMessages(const uint32_t* list) { single_[1] = list; }
  void SetFastPacketMessages(const uint32_t* list) { fast_[0] = list; }
  void ExtendFastPacketMessages(const uint32_t* list) { fast_[1] = list; }

  tPGNClass Classify(uint32_t pgn) const;

 private:
  const uint32_t* single_[2] = {nullptr, nullptr};
  const uint32_t* fast_[2] = {nullptr, nullptr};
};

}  // namespace n2k

// The gateway's own fast-packet PGNs, installed as the extension list.
inline constexpr uint32_t ZEL_Fast_Packet_Messages[] = {126720, 130323, 130840, 130822, 0};
