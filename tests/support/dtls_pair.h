#pragma once
// One gateway's side of a OneNet peer in memory, for tests, benchmarks and
// fuzzing of the DTLS channels: channel0 is the DTLS client, channel1 the
// server; what it sends waits in an outbox until Pump hands it to the other side.

#include <cstdint>
#include <deque>
#include <vector>

#include "onenet/dtls.h"

class tDTLSSide {
 public:
  using tBytes = std::vector<uint8_t>;

  explicit tDTLSSide(const tOneNet_Keys& keys) : channel0(keys), channel1(keys) {
    channel0.initialize_as_client(0);
    channel1.initialize_as_server(1);
  }
  tDatagramSender Sender() {
    return [this](const uint8_t* data, size_t len) { outbox.emplace_back(data, data + len); };
  }
  // Through the receive path: the result, and a delivered message kept.
  int Receive(const uint8_t* datagram, size_t len, bool open = false) {
    const int got = ProcessReceivedMessage(&channel0, &channel1, datagram, len, open, dest, sizeof(dest), Sender());
    results.push_back(got);
    if (got > 0) delivered.emplace_back(dest, dest + got);
    return got;
  }
  int Receive(const tBytes& datagram, bool open = false) { return Receive(datagram.data(), datagram.size(), open); }
  // Starts the handshake of the client channel: the ClientHello goes to the outbox.
  void Connect() {
    channel0.StepHandshake();
    channel0.CheckChannel(Sender());
  }
  int Send(tDTLS_channel& channel, const tBytes& message) {
    return channel.SendDTLS(message.data(), message.size(), Sender());
  }

  tDTLS_channel channel0, channel1;
  std::deque<tBytes> outbox;
  std::vector<tBytes> delivered;
  std::vector<int> results;
  uint8_t dest[DEFAULT_BUF_SIZE];
};

// Moves datagrams both ways until none is in flight; false when they never stop.
inline bool Pump(tDTLSSide& a, tDTLSSide& b) {
  for (int round = 0; round < 20; ++round) {
    if (a.outbox.empty() && b.outbox.empty()) return true;
    for (; !a.outbox.empty(); a.outbox.pop_front()) b.Receive(a.outbox.front());
    for (; !b.outbox.empty(); b.outbox.pop_front()) a.Receive(b.outbox.front());
  }
  return false;
}

// a's client channel and b's server channel through their handshake: true when both are ready.
inline bool Handshake(tDTLSSide& a, tDTLSSide& b) {
  a.Connect();
  return Pump(a, b) && a.channel0.is_ready && b.channel1.is_ready;
}
