#pragma once
// One OneNet peer: where it is, its two DTLS channels, its group SA, the
// pseudo source address it has on the secondary side, and the keep-alive
// state the peer check runs on.

#include <chrono>
#include <cstdint>
#include <string>

#include "core/clock.h"
#include "core/occasional_report.h"
#include "core/timer.h"
#include "onenet/dtls.h"
#include "onenet/esp.h"
#include "platform/udp6.h"

constexpr auto Keep_Alive_Silence = std::chrono::seconds(10);
constexpr auto Keep_Alive_Request_Interval = std::chrono::seconds(1);

// The peer's address and both channels: on channel0 this gateway is the
// DTLS client, on channel1 the server.
struct tDTLS_client {
  tDTLS_client(const tOneNet_Keys& keys, const tUdp6Endpoint& peer, std::string address_text);

  tUdp6Endpoint endpoint;  // address, scope and port (0 while not known)
  std::string addr;        // "fe80::1%eth0"
  tDTLS_channel channel0;
  tDTLS_channel channel1;
};

class tAttachedDevice {
 public:
  tAttachedDevice(const tOneNet_Keys& keys, const tUdp6Endpoint& peer, std::string address_text, uint32_t SPI,
                  uint8_t source);
  tAttachedDevice(const tAttachedDevice&) = delete;
  tAttachedDevice& operator=(const tAttachedDevice&) = delete;

  // Ends both channels (close alerts through `send`) and sets them up again;
  // the peer is inactive and its group SA forgotten until it is heard again.
  void Disconnect(const tDatagramSender& send);
  // Seconds since a unicast datagram was last received from or sent to the peer.
  double LastMessageAge() const;
  // A unicast datagram from the peer was authenticated and read.
  void Heard();

  tDTLS_client client;
  uint32_t dtls_SPI;
  tESP_PeerSA multicast_SA;  // valid: multicast_SA_valid
  uint8_t source_address;
  uint64_t NMEA_name = 0;
  uint16_t next_sent_message_sequence_number = 0;
  uint16_t received_message_sequence_number = 0;
  zel::SteadyTime last_message_time;
  tTimer keep_alive{Keep_Alive_Silence};
  tTimer keep_alive_request{Keep_Alive_Request_Interval};
  int keep_alive_counter = 0;
  bool is_active = true;
  // Console lines and handshakes that a stream of group datagrams would repeat.
  bool open_reported = false;  // "... as 'Open'" said
  tOccasionalReport refusals{std::chrono::seconds(10)};
  tOccasionalReport connects{std::chrono::seconds(1)};
};
