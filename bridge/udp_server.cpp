/*
 * Sends each datagram to the broadcast address of every interface that BroadcastAddresses lists,
 * on the server's port. The constructor opens and binds the socket. If that throws, the server
 * stays disabled with port 0 and every write returns at once. The three formatting writers encode
 * into a stack buffer of their format's maximum length, then pass the encoded length to write,
 * which refreshes the destination list before sending.
 */
#include "bridge/udp_server.h"

#include <Poco/Exception.h>
#include <Poco/Net/DatagramSocket.h>
#include <Poco/Net/SocketAddress.h>
#include <chrono>

#include "bridge/msglog_format.h"
#include "bridge/raw_format.h"
#include "bridge/yd_format.h"
#include "core/console.h"
#include "platform/sockets.h"

std::unique_ptr<tServe_UDP> LOG_UDP_Server;
std::unique_ptr<tServe_UDP> N0183_UDP_Server;
std::unique_ptr<tServe_UDP> RAW_UDP_Server;
std::unique_ptr<tServe_UDP> YD_UDP_Server;

tServe_UDP::tServe_UDP(bool enable, int port)
    : enabled_(enable && port > 0 && port <= 65535), refresh_timer_(std::chrono::seconds(1)) {
  if (!enabled_) return;
  port_number = port;
  try {
    ds = std::make_unique<Poco::Net::DatagramSocket>();
    ds->bind(Poco::Net::SocketAddress("255.255.255.255", static_cast<uint16_t>(port)), true);
    ds->setBroadcast(true);
  } catch (const Poco::Exception& e) {
    PrintLine("N2K:  Unable to open UDP server on port " + std::to_string(port) + ": " + e.displayText());
    ds.reset();
    enabled_ = false;
    port_number = 0;  // reported as off
  }
}

tServe_UDP::~tServe_UDP() = default;

// The first call lists at once and starts the timer. Later calls re-list only when the timer's
// ReadyReset reports it due, and keep the old destinations in between.
void tServe_UDP::RefreshBroadcastAddresses() {
  if (listed_ && !refresh_timer_.ReadyReset()) return;
  if (!listed_) refresh_timer_.Reset();
  listed_ = true;
  destinations_.clear();
  for (const uint32_t broadcast : BroadcastAddresses()) {
    // The address's four bytes are taken in their order in memory.
    destinations_.emplace_back(Poco::Net::IPAddress(&broadcast, sizeof broadcast), static_cast<uint16_t>(port_number));
  }
}

void tServe_UDP::write(const uint8_t* bytes, size_t length) {
  if (!enabled_ || !ds) return;
  RefreshBroadcastAddresses();
  for (const Poco::Net::SocketAddress& address : destinations_) {
    // A failure on one destination is printed, and the remaining destinations still get the
    // datagram.
    try {
      ds->sendTo(bytes, static_cast<int>(length), address);
    } catch (const Poco::Exception&) {
      PrintLine("N2K:  UDP broadcast server error on " + address.host().toString());
    }
  }
}

void tServe_UDP::write(std::string_view text) { write(reinterpret_cast<const uint8_t*>(text.data()), text.size()); }

void tServe_UDP::writeframe(uint32_t id, uint8_t len, const uint8_t* data) {
  if (!enabled_) return;
  uint8_t frame[MaxRAWFrameLen];
  write(frame, RAW_Encode(id, len, data, frame));
}

void tServe_UDP::writeYDframe(uint32_t id, uint8_t len, const uint8_t* data, bool is_received) {
  if (!enabled_) return;
  char line[MaxYDLineLen];
  write(std::string_view(line, RAW_to_YD(id, len, data, is_received, line)));
}

void tServe_UDP::writeLogMsg(const tN2kMsg& msg) {
  if (!enabled_) return;
  char line[MaxASCIILineLen];
  write(std::string_view(line, MakeASCIILine(msg, line)));
}

// Nothing reopens the socket, so after close every write returns early.
void tServe_UDP::close() {
  if (ds) ds->close();
  ds.reset();
  enabled_ = false;
}
