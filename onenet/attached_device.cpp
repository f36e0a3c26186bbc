#include "onenet/attached_device.h"

#include <utility>

// Each peer gets both roles: channel0 starts as DTLS client and channel1 as server.
tDTLS_client::tDTLS_client(const tOneNet_Keys& keys, const tUdp6Endpoint& peer, std::string address_text)
    : endpoint(peer), addr(std::move(address_text)), channel0(keys), channel1(keys) {
  channel0.initialize_as_client(0);
  channel1.initialize_as_server(1);
}

tAttachedDevice::tAttachedDevice(const tOneNet_Keys& keys, const tUdp6Endpoint& peer, std::string address_text,
                                 uint32_t SPI, uint8_t source)
    : client(keys, peer, std::move(address_text)),
      dtls_SPI(SPI),
      source_address(source),
      last_message_time(zel::SteadyNow()) {}

void tAttachedDevice::Disconnect(const tDatagramSender& send) {
  is_active = false;
  // The group SA is dropped so that no group datagram is read with it until the peer is heard
  // again.
  multicast_SA.valid = false;
  client.channel0.Disconnect(send);
  client.channel1.Disconnect(send);
}

double tAttachedDevice::LastMessageAge() const {
  return std::chrono::duration<double>(zel::SteadyNow() - last_message_time).count();
}

void tAttachedDevice::Heard() {
  is_active = true;
  // Restarts both keep-alive timers and zeroes the request count, so silence is measured from this
  // datagram.
  keep_alive.Reset();
  keep_alive_request.Reset();
  keep_alive_counter = 0;
  last_message_time = zel::SteadyNow();
}
