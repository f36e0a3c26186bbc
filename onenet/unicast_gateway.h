#pragma once
// The OneNet gateway: the peers heard on the OneNet network, each with a
// pseudo source address on the secondary side; the unicast and multicast
// receive paths that feed their PGNs to the secondary node; the transmit path
// the node's sends take; and the peer check (duplicate channels, keep-alives,
// SA requests, dead peers). Everything runs on the service-loop thread.
//
// Peer table: at most OneNet_Max_Peers peers at once. Pseudo source addresses
// count up from 2 and are not reused while unused ones remain up to 252;
// after that the lowest address no peer holds is taken. With the table full
// a new sender takes the place of the peer silent longest among those that
// never finished a DTLS handshake; when every peer has, it is ignored.

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "core/occasional_report.h"
#include "onenet/attached_device.h"
#include "onenet/esp.h"
#include "onenet/onenet_keys.h"
#include "onenet/onenet_message.h"
#include "onenet/transport.h"

class tN2kMsg;

constexpr int OneNet_Max_Peers = 64;
constexpr uint8_t OneNet_First_Peer_Source = 2;
constexpr uint8_t OneNet_Last_Peer_Source = 252;
constexpr double dead_connection_timeout_seconds = 60;
constexpr int Keep_Alive_Max_Requests = 3;
constexpr int OneNet_Receive_Size = 8192;
// Unicast datagrams read per receive step; the group side is read until empty.
constexpr int OneNet_Unicast_Batch = 64;

// What the gateway needs of the secondary node.
struct tOneNet_Node_Hooks {
  std::function<void(const tN2kMsg&)> deliver;             // the node's parsed-message hook
  std::function<uint16_t(const tN2kMsg&)> sequence_count;  // its sent-PGN tracker
};

class tOneNet_Unicast_Gateway {
 public:
  tOneNet_Unicast_Gateway(tOneNet_Transport& net, const tOneNet_Keys& keys, tGSA_Data_Security_SA_Manager& gsa,
                          tOneNet_Node_Hooks hooks);
  ~tOneNet_Unicast_Gateway();
  tOneNet_Unicast_Gateway(const tOneNet_Unicast_Gateway&) = delete;
  tOneNet_Unicast_Gateway& operator=(const tOneNet_Unicast_Gateway&) = delete;

  // Prints the start line and takes the port the transport's unicast socket has.
  void start_server(int port);

  tAttachedDevice* AddDevice(const std::string& address, int port);
  tAttachedDevice* FindDevice(const std::string& address);
  tAttachedDevice* FindDevice(uint8_t source_address);
  tAttachedDevice* FindDevice(const tUdp6Endpoint& sender);
  tAttachedDevice* ConnectAsClientTo(const tUdp6Endpoint& sender);
  void RemoveDevice(tAttachedDevice* peer);
  void ClearAllDevices();

  // One OneNet message read from the peer (in rx_): the peer was heard, its headers are walked.
  void handle_client_datagram(tAttachedDevice& peer, int len);
  bool send_datagram(tAttachedDevice& peer, const uint8_t* bytes, int len);

  // The secondary node's receive step: the group side, then unicast.
  void ParseOneNetMessages() {
    ParseMulticastMessages();
    ParseMessages();
  }
  void ParseMessages();
  void ParseMulticastMessages();
  // The secondary node's send step.
  void TransmitOneNetPGN(const tN2kMsg& msg);
  // To msg.dev, or to the group when it has none.
  void SendMessage(tOneNet_Message& msg);
  void Request_GSA_SA(tAttachedDevice& peer);
  void Send_GSA_SA_Response(tAttachedDevice& peer);

  void CheckPeers();
  void PrintAttachedDevices() const;

  // Newest first.
  std::span<const std::unique_ptr<tAttachedDevice>> Devices() const { return devices_; }
  uint16_t NextSequenceNumber() { return next_multicast_sequence_++; }

  int gateway_port = 0;
  int Attached_OneNet_Device_Count = 1;

 private:
  class tPeerHandler;
  const tDatagramSender& SenderFor(tAttachedDevice& peer);
  void Walk(tAttachedDevice* peer, const tUdp6Endpoint& sender, bool multicast, bool only_authenticated);
  void SendToGroup(tOneNet_Message& msg);
  void SealAndSendToGroup(std::span<const uint8_t> message);
  void ResolveDuplicateChannels(tAttachedDevice& peer);
  bool KeepAlive(tAttachedDevice& peer);
  uint8_t NextSourceAddress();
  bool MakeRoom();
  // The address text with the interface's scope when it names none.
  std::string Scoped(const std::string& address) const;

  tOneNet_Transport& net_;
  const tOneNet_Keys& keys_;
  tGSA_Data_Security_SA_Manager& gsa_;
  tOneNet_Node_Hooks hooks_;
  std::vector<std::unique_ptr<tAttachedDevice>> devices_;
  uint32_t next_SPI_;
  uint16_t next_multicast_sequence_ = 0;
  tAES256GCM gcm_;
  tDatagramSender send_to_;  // to send_target_, set by SenderFor
  tUdp6Endpoint send_target_;
  tOccasionalReport table_full_{std::chrono::seconds(10)};
  uint8_t raw_[OneNet_Receive_Size];
  tOneNet_Message rx_;
  tOneNet_Message tx_;
  tOneNet_Message out_;  // a datagram as it leaves: sealed, or with its fixed header
};

// The gateway of the running process, while OneNet is started.
extern std::unique_ptr<tOneNet_Unicast_Gateway> UnicastGateway;
