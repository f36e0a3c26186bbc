#pragma once
// The PGNs the conversion pairs send (inbound sentences) and take (outbound
// sentences), added to both gateway nodes' PGN lists so that they report
// them (126464). Rebuilt whenever the pairs are read.
//
// One thread: the service loop (start-up, and the reload command run there).

#include <cstdint>
#include <vector>

class tNMEA2000;

class tN0183PGNLists {
 public:
  void Clear();
  void Announce(long pgn, bool transmit);
  // The nodes keep pointers to the lists: apply again after every change.
  void ApplyTo(tNMEA2000& node) const;

  const std::vector<uint32_t>& Transmit() const { return transmit_; }
  const std::vector<uint32_t>& Receive() const { return receive_; }

 private:
  // Zero-terminated, as the nodes read them.
  std::vector<uint32_t> transmit_{0};
  std::vector<uint32_t> receive_{0};
};

extern tN0183PGNLists N0183_PGN_Lists;
