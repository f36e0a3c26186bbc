/*
 * Keeps the table of OneNet peers and moves datagrams between them and the NMEA 2000 side. Unicast
 * input is decoded by a peer's two DTLS channels into rx_, and group input is read into rx_
 * directly. Both then go through a header walk whose tPeerHandler delivers PGNs, answers
 * keep-alive and SA requests, stores SA parameters and opens ESP blocks. Output is built in tx_
 * and leaves in clear (open), over a ready DTLS channel, or ESP-sealed into out_ for the group.
 * CheckPeers drives handshakes, keep-alives and SA requests.
 */
#include "onenet/unicast_gateway.h"

#include <algorithm>
#include <random>
#include <utility>

#include "core/console.h"
#include "n2k/n2k_msg.h"
#include "onenet/header_walk.h"

std::unique_ptr<tOneNet_Unicast_Gateway> UnicastGateway;

namespace {

constexpr uint32_t Highest_DTLS_SPI = 0xFFFFFF;
constexpr int Multicast_Batch = 1024;

// Only the address and port are copied; the scope id of a link-local endpoint stays out of the
// authenticated data.
tIPv6Endpoint ForAAD(const tUdp6Endpoint& endpoint) {
  tIPv6Endpoint out;
  out.address = endpoint.address;
  out.port = endpoint.port;
  return out;
}

// The first differing byte decides, each byte read as signed: both ends of a
// pair get opposite answers, so they keep the same channel.
int CompareAddresses(const tIPv6Bytes& a, const tIPv6Bytes& b) {
  // For example, with a[i] = 0x80 and b[i] = 0x10, unsigned order would put a last, but read as
  // signed, -128 < 16 gives -1. The peer, calling with the arguments swapped, gets 1.
  for (size_t i = 0; i < a.size(); ++i) {
    const auto x = static_cast<int8_t>(a[i]);
    const auto y = static_cast<int8_t>(b[i]);
    if (x != y) return x < y ? -1 : 1;
  }
  return 0;
}

uint32_t RandomSPI() {
  std::random_device random;
  // The value is masked to the 24 bits the DTLS encapsulation header carries, so the starting SPI
  // lies anywhere in 0..0xFFFFFF.
  return random() & Highest_DTLS_SPI;
}

void LoadReceived(tOneNet_Message& msg, int len, tAttachedDevice* peer, bool multicast) {
  // The bytes are already in msg.buffer, written there by the DTLS decode or the group read. Only
  // the bounds, the source and the parse position are set, so no copy is made.
  msg.len = len;
  msg.index = 0;
  msg.dev = peer;
  msg.received_multicast = multicast;
}

}  // namespace

// What the headers of one datagram do, for the peer that sent it.
class tOneNet_Unicast_Gateway::tPeerHandler : public tOneNet_Header_Handler {
 public:
  // sender_ is held by reference, so a handler must not outlive the Walk call that builds it. Each
  // hook does nothing, or refuses, when peer_ is null.
  tPeerHandler(tOneNet_Unicast_Gateway& gateway, tAttachedDevice* peer, const tUdp6Endpoint& sender)
      : gateway_(gateway), peer_(peer), sender_(sender) {}

  uint8_t PeerSourceAddress() const override { return peer_ ? peer_->source_address : OneNet_Unknown_Source; }

  void OnPGN(const tN2kMsg& msg) override {
    // PGN 60928 is the ISO address claim. Its eight data bytes are the sender's NAME, which is
    // recorded on the peer before the message is passed on.
    if (peer_ && msg.PGN == 60928 && msg.DataLen >= 8) {
      int index = 0;
      peer_->NMEA_name = msg.GetUInt64(index);
    }
    if (gateway_.hooks_.deliver) gateway_.hooks_.deliver(msg);
  }

  void OnKeepAliveRequest() override {
    if (!peer_) return;
    // The answer is built in tx_, so rx_, still being walked, stays intact.
    tOneNet_Message& answer = gateway_.tx_;
    answer.BuildKeepAlive();
    answer.dev = peer_;
    gateway_.SendMessage(answer);
  }

  tOneNet_ESP_Result OnESP(tOneNet_ESP_Block& block) override {
    if (!peer_) return tOneNet_ESP_Result::sa_not_valid;
    // Decrypts with the SA this peer sent. The peer's endpoint is bound into the AAD as the source
    // and the group endpoint as the destination.
    return OpenESP(gateway_.gcm_, peer_->multicast_SA, block, ForAAD(sender_), ForAAD(gateway_.net_.GroupAddress()));
  }

  void OnSARequest() override {
    if (peer_) gateway_.Send_GSA_SA_Response(*peer_);
  }

  void OnSAParameters(const tOneNet_SA_Parameters& sa) override {
    if (!peer_) return;
    // Every SA is handed to Store. Only one carrying a group address and key is reported as valid.
    peer_->multicast_SA.Store(sa);
    if (sa.has_group) {
      PrintLine("OneNet: Multicast SA is now valid for device " + std::to_string(peer_->source_address));
    }
  }

 private:
  tOneNet_Unicast_Gateway& gateway_;
  tAttachedDevice* peer_;
  const tUdp6Endpoint& sender_;
};

tOneNet_Unicast_Gateway::tOneNet_Unicast_Gateway(tOneNet_Transport& net, const tOneNet_Keys& keys,
                                                 tGSA_Data_Security_SA_Manager& gsa, tOneNet_Node_Hooks hooks)
    : net_(net), keys_(keys), gsa_(gsa), hooks_(std::move(hooks)), next_SPI_(RandomSPI()) {
  // next_SPI_ starts at a random 24-bit value. send_to_ is one sender shared by all peers and
  // sends to whatever send_target_ holds when it is called.
  devices_.reserve(OneNet_Max_Peers);
  send_to_ = [this](const uint8_t* data, size_t len) { net_.SendTo(send_target_, data, len); };
}

tOneNet_Unicast_Gateway::~tOneNet_Unicast_Gateway() = default;

void tOneNet_Unicast_Gateway::start_server(int port) {
  PrintLine("OneNet: DTLS server starting on port " + std::to_string(port) + " Open=" + (keys_.is_open ? "1" : "0"));
  gateway_port = port;
}

const tDatagramSender& tOneNet_Unicast_Gateway::SenderFor(tAttachedDevice& peer) {
  // Aims the shared sender at this peer. The returned reference stays aimed here only until the
  // next SenderFor call, so callers use it before asking for another peer.
  send_target_ = peer.client.endpoint;
  return send_to_;
}

std::string tOneNet_Unicast_Gateway::Scoped(const std::string& address) const {
  // A bare address gets "%" and the interface name, so "fe80::1" becomes "fe80::1%eth0" and parses
  // with a scope. Text that already has a scope is kept as is.
  return address.find('%') == std::string::npos ? address + "%" + net_.InterfaceName() : address;
}

// ---- the peer table ----

uint8_t tOneNet_Unicast_Gateway::NextSourceAddress() {
  // Addresses are handed out in rising order while the counter lasts. The counter never goes down,
  // so after it reaches the last address a free one is searched for instead.
  if (Attached_OneNet_Device_Count < OneNet_Last_Peer_Source) {
    return static_cast<uint8_t>(++Attached_OneNet_Device_Count);
  }
  // Every address was handed out once: the lowest that no peer holds now.
  for (int source = OneNet_First_Peer_Source; source <= OneNet_Last_Peer_Source; ++source) {
    if (!FindDevice(static_cast<uint8_t>(source))) return static_cast<uint8_t>(source);
  }
  return OneNet_Unknown_Source;  // not reached: the table holds fewer peers than addresses
}

bool tOneNet_Unicast_Gateway::MakeRoom() {
  // Only a peer with no finished handshake on either channel and no valid SA may be dropped, and
  // the one heard from longest ago goes. The result is false when every peer is connected, and
  // then the newcomer is refused.
  if (devices_.size() < static_cast<size_t>(OneNet_Max_Peers)) return true;
  auto oldest = devices_.end();
  for (auto it = devices_.begin(); it != devices_.end(); ++it) {
    const tAttachedDevice& peer = **it;
    if (peer.client.channel0.HandshakeFinished() || peer.client.channel1.HandshakeFinished() ||
        peer.multicast_SA.valid) {
      continue;
    }
    // Newest first: among equals the one added earliest goes.
    if (oldest == devices_.end() || peer.last_message_time <= (*oldest)->last_message_time) oldest = it;
  }
  if (oldest == devices_.end()) return false;
  PrintLine("OneNet: Peer table full - dropping unconnected device at " + (*oldest)->client.addr);
  devices_.erase(oldest);
  return true;
}

tAttachedDevice* tOneNet_Unicast_Gateway::AddDevice(const std::string& address, int port) {
  PrintLine("OneNet: Adding Unicast client address " + address + " port " + std::to_string(port) + " [" + address +
            "]");
  // Peers are matched by address and scope, not port, so a second sender on the same host gets the
  // existing peer back.
  const std::string scoped = Scoped(address);
  if (scoped != address) PrintLine("OneNet: IP address is now " + address + "  [" + scoped + "]");
  tUdp6Endpoint endpoint;
  if (!ParseAddressText(scoped, endpoint)) {
    PrintLine("OneNet: Bad device address " + scoped + " - not added");
    return nullptr;
  }
  if (tAttachedDevice* existing = FindDevice(endpoint)) {
    PrintLine("OneNet: Device already exists");
    return existing;
  }
  if (!MakeRoom()) {
    uint32_t since = 0;
    if (table_full_.Count(since)) {
      PrintLine("OneNet: Peer table full (" + std::to_string(OneNet_Max_Peers) + ") - device at " + scoped +
                " ignored (" + std::to_string(since) + " since last told)");
    }
    return nullptr;
  }
  endpoint.port = static_cast<uint16_t>(port);
  // 0xFFFFFF is never handed out. When next_SPI_ is 0xFFFFFE the peer gets that value and next
  // becomes 0xFFFFFF. The following peer then gets 0, and next restarts at 1.
  const uint32_t SPI = next_SPI_ < Highest_DTLS_SPI ? next_SPI_ : 0;
  next_SPI_ = next_SPI_ >= Highest_DTLS_SPI ? 1 : next_SPI_ + 1;
  const uint8_t source = NextSourceAddress();
  // Inserting at the front keeps the table newest first, which MakeRoom's tie-break and the ONENET
  // report rely on.
  devices_.insert(devices_.begin(),
                  std::make_unique<tAttachedDevice>(keys_, endpoint, AddressText(endpoint), SPI, source));
  PrintLine("OneNet: Unicast client at " + std::to_string(source) + " created");
  return devices_.front().get();
}

tAttachedDevice* tOneNet_Unicast_Gateway::FindDevice(const tUdp6Endpoint& sender) {
  for (const auto& peer : devices_) {
    const tUdp6Endpoint& at = peer->client.endpoint;
    // Ports are not compared, so datagrams from any port of a known host reach the same peer.
    if (at.address == sender.address && at.scope_id == sender.scope_id) return peer.get();
  }
  return nullptr;
}

tAttachedDevice* tOneNet_Unicast_Gateway::FindDevice(const std::string& address) {
  tUdp6Endpoint endpoint;
  return ParseAddressText(Scoped(address), endpoint) ? FindDevice(endpoint) : nullptr;
}

tAttachedDevice* tOneNet_Unicast_Gateway::FindDevice(uint8_t source_address) {
  for (const auto& peer : devices_) {
    if (peer->source_address == source_address) return peer.get();
  }
  return nullptr;
}

tAttachedDevice* tOneNet_Unicast_Gateway::ConnectAsClientTo(const tUdp6Endpoint& sender) {
  tAttachedDevice* peer = FindDevice(sender);
  const bool known = peer != nullptr;
  if (!known) {
    peer = AddDevice(AddressText(sender), sender.port);
    if (!peer) return nullptr;
    PrintLine("OneNet: Attempting to connect to a client that has not previously attached - new device added: " +
              std::to_string(peer->source_address));
  }
  // A peer still at port 0 learns its port from this sender.
  if (peer->client.endpoint.port == 0) peer->client.endpoint.port = sender.port;
  tDTLS_channel& channel = peer->client.channel0;
  // The gateway starts its own handshakes on channel0 only. It does not start one in open mode or
  // when a channel is already usable.
  if (keys_.is_open || GetReadyChannel(&channel, &peer->client.channel1) || channel.HandshakeFinished()) return peer;
  // At most one start a second: every group datagram of a peer not yet
  // connected asks for one, and each would restart the handshake.
  uint32_t since = 0;
  if (!peer->connects.Count(since)) return peer;
  if (known) PrintLine("OneNet: Connecting as client to existing device " + std::to_string(peer->source_address));
  channel.StepHandshake();
  channel.CheckChannel(SenderFor(*peer));
  return peer;
}

void tOneNet_Unicast_Gateway::RemoveDevice(tAttachedDevice* peer) {
  // The peer is destroyed, so the pointer passed in must not be used afterwards.
  std::erase_if(devices_, [peer](const std::unique_ptr<tAttachedDevice>& p) { return p.get() == peer; });
}

void tOneNet_Unicast_Gateway::ClearAllDevices() { devices_.clear(); }

// ---- receiving ----

void tOneNet_Unicast_Gateway::Walk(tAttachedDevice* peer, const tUdp6Endpoint& sender, bool multicast,
                                   bool only_authenticated) {
  rx_.received_multicast = multicast;
  tPeerHandler handler(*this, peer, sender);
  tOneNet_Header_Walk(rx_, handler, only_authenticated).Run();
}

void tOneNet_Unicast_Gateway::handle_client_datagram(tAttachedDevice& peer, int len) {
  // len is what the DTLS decode left in rx_.buffer.
  if (len < 1 || len > max_message_size) {
    PrintLine("OneNet: Message ignored - bad length");
    return;
  }
  peer.Heard();
  LoadReceived(rx_, len, &peer, false);
  // Unicast content is walked with only_authenticated false. Only a group datagram that passed the
  // SA check sets it.
  Walk(&peer, peer.client.endpoint, false, false);
}

void tOneNet_Unicast_Gateway::ParseMessages() {
  if (!keys_.is_open) {
    for (const auto& peer : devices_) {
      const tDatagramSender& send = SenderFor(*peer);
      peer->client.channel0.CheckChannel(send);
      peer->client.channel1.CheckChannel(send);
    }
  }
  // At most OneNet_Unicast_Batch datagrams are handled per call. A result of 0 means the socket is
  // empty and ends the batch. A result of -1 is a datagram already reported and dropped, and the
  // loop moves on.
  for (int i = 0; i < OneNet_Unicast_Batch; ++i) {
    tUdp6Endpoint from;
    const int got = net_.ReceiveUnicast(raw_, sizeof(raw_), from);
    if (got == 0) break;
    if (got < 0) continue;
    tAttachedDevice* peer = FindDevice(from);
    // Any unicast sender is taken into the table, as far as MakeRoom allows, before its datagram
    // is decoded.
    if (!peer) peer = AddDevice(AddressText(from), from.port);
    if (!peer) continue;
    if (peer->client.endpoint.port == 0) peer->client.endpoint.port = from.port;
    tDTLS_client& client = peer->client;
    // The raw bytes go through the peer's channels, which may answer over SenderFor(*peer). A
    // positive result is the length of application data left in rx_.buffer.
    const int len = ProcessReceivedMessage(&client.channel0, &client.channel1, raw_, static_cast<size_t>(got),
                                           keys_.is_open, rx_.buffer, max_message_size, SenderFor(*peer));
    if (len > 0) handle_client_datagram(*peer, len);
  }
}

void tOneNet_Unicast_Gateway::ParseMulticastMessages() {
  for (int i = 0; i < Multicast_Batch; ++i) {
    tUdp6Endpoint from;
    // Straight into the message: a group datagram longer than a message is dropped by the read.
    const int got = net_.ReceiveMulticast(rx_.buffer, max_message_size, from);
    if (got == 0) break;
    if (got < 0) continue;
    tAttachedDevice* peer = FindDevice(from);
    // A group datagram counts as authenticated only from a known peer that is active and holds a
    // valid SA.
    const bool authenticated = peer && peer->multicast_SA.valid && peer->is_active;
    if (!authenticated && keys_.is_open) {
      // Nothing to authenticate: a new sender's first datagram counts too.
      if (!peer) peer = AddDevice(AddressText(from), from.port);
      if (!peer) continue;
      if (!peer->open_reported) PrintLine("OneNet: Processing multicast message from as 'Open'");
      peer->open_reported = true;
    }
    // Open mode walks every group datagram, but with only_authenticated false unless the SA check
    // passed.
    if (authenticated || keys_.is_open) {
      LoadReceived(rx_, got, peer, true);
      Walk(peer, from, true, authenticated);
      continue;
    }
    if (peer) {
      uint32_t since = 0;
      if (peer->refusals.Count(since)) {
        PrintLine("OneNet: Multicast SA not valid for device " + std::to_string(peer->source_address) + " at " +
                  peer->client.addr + " port " + std::to_string(from.port) + " - ignored ");
      }
    } else {
      PrintLine("OneNet: Multicast message received from unknown device at " + AddressText(from) + " ignored ");
    }
    // A refused sender is added if needed and offered a DTLS handshake. ConnectAsClientTo limits
    // how often this restarts.
    ConnectAsClientTo(from);
  }
}

// ---- sending ----

void tOneNet_Unicast_Gateway::TransmitOneNetPGN(const tN2kMsg& msg) {
  tAttachedDevice* peer = nullptr;
  // 0xFF is the NMEA 2000 global address: such a message has no peer and goes to the group. Any
  // other destination must match a peer's source address.
  if (msg.Destination != 0xFF) {
    peer = FindDevice(msg.Destination);
    if (!peer) {
      PrintLine("OneNet: Cannot locate destination " + std::to_string(msg.Destination) + " to send OneNet PGN");
      return;
    }
  }
  tx_.Clear();
  // Without the hook, the PGN header carries sequence count 0.
  const uint16_t sequence = hooks_.sequence_count ? hooks_.sequence_count(msg) : 0;
  if (!tx_.AddPGN(msg, sequence)) {
    PrintLine("OneNet: PGN " + std::to_string(msg.PGN) + " does not fit a OneNet message - not sent");
    return;
  }
  tx_.dev = peer;
  SendMessage(tx_);
}

void tOneNet_Unicast_Gateway::SendMessage(tOneNet_Message& msg) {
  // Builders move index, and len is raised to it so a message written by hand is still sent whole.
  msg.len = std::max(msg.len, msg.index);
  if (!msg.dev) {
    SendToGroup(msg);
    return;
  }
  // A peer whose port is still 0 cannot be addressed, so nothing is sent.
  if (msg.dev->client.endpoint.port == 0) {
    PrintLine("OneNet: Port is not available - message not sent");
    return;
  }
  send_datagram(*msg.dev, msg.buffer, msg.len);
}

bool tOneNet_Unicast_Gateway::send_datagram(tAttachedDevice& peer, const uint8_t* bytes, int len) {
  if (len <= 0) {
    PrintLine("OneNet: Nothing to send");
    return false;
  }
  if (keys_.is_open) {
    out_.Clear();
    // Open mode copies the message into out_ behind a fixed header with sequence 0xFFFF. Nothing
    // is encrypted, and tx_ is left unchanged.
    if (!out_.AddFixedHeader(0xFFFF) || !out_.AddBytes(bytes, len)) return false;
    return net_.SendTo(peer.client.endpoint, out_.buffer, static_cast<size_t>(out_.len));
  }
  tDTLS_channel* channel0 = &peer.client.channel0;
  tDTLS_channel* channel1 = &peer.client.channel1;
  tDTLS_channel* channel = GetReadyChannel(channel0, channel1);
  // Both up until the next peer check: send on the one that check keeps, so
  // nothing goes to a channel about to close.
  if (channel0->is_ready && channel1->is_ready &&
      CompareAddresses(peer.client.endpoint.address, net_.MyAddress().address) >= 0) {
    channel = channel1;
  }
  if (!channel) {
    PrintLine("OneNet: Cannot send datagram - channel is not ready");
    return false;
  }
  // Only a datagram that SendDTLS accepted (0) refreshes last_message_time, which MakeRoom reads.
  if (channel->SendDTLS(bytes, static_cast<size_t>(len), SenderFor(peer)) != 0) return false;
  peer.last_message_time = zel::SteadyNow();
  return true;
}

void tOneNet_Unicast_Gateway::SendToGroup(tOneNet_Message& msg) {
  if (keys_.is_open) {
    // The fixed header is shifted in front of msg in place, so the caller's message changes. The
    // group datagram goes out in clear.
    if (msg.PrependFixedHeader(NextSequenceNumber())) {
      net_.SendToGroup(msg.buffer, static_cast<size_t>(msg.len));
    }
    return;
  }
  // An unpaired gateway sends nothing to the group.
  if (keys_.is_unpaired) return;
  SealAndSendToGroup({msg.buffer, static_cast<size_t>(msg.len)});
  // A re-key announces its SA after the datagram that found it due.
  while (gsa_.TakeAnnouncementDue()) {
    tOneNet_Message announcement;
    if (AddNewSAAnnouncement(gsa_, announcement)) {
      SealAndSendToGroup({announcement.buffer, static_cast<size_t>(announcement.len)});
    }
  }
}

void tOneNet_Unicast_Gateway::SealAndSendToGroup(std::span<const uint8_t> message) {
  // The message is sealed into out_ with the group SA. Our address and unicast port go in as the
  // AAD source and the group endpoint as its destination. Each sealed datagram takes the next
  // sequence number.
  if (SealESP(gcm_, gsa_, message, ForAAD(net_.MyAddress()), ForAAD(net_.GroupAddress()), NextSequenceNumber(), out_)) {
    net_.SendToGroup(out_.buffer, static_cast<size_t>(out_.len));
  }
}

void tOneNet_Unicast_Gateway::Request_GSA_SA(tAttachedDevice& peer) {
  tx_.Clear();
  tx_.AddSARequest(OneNet_Group_Address);
  tx_.dev = &peer;
  SendMessage(tx_);
}

void tOneNet_Unicast_Gateway::Send_GSA_SA_Response(tAttachedDevice& peer) {
  tx_.Clear();
  // Nothing is sent when the SA manager has no response to give.
  if (!AddSAResponse(gsa_, tx_)) return;
  tx_.dev = &peer;
  SendMessage(tx_);
}

// ---- the peer check ----

void tOneNet_Unicast_Gateway::ResolveDuplicateChannels(tAttachedDevice& peer) {
  // When the peer's address compares lower, channel0 is kept; otherwise channel1 is kept,
  // including the equal case after the warning. The far end computes the opposite order, so both
  // keep the same channel.
  const int order = CompareAddresses(peer.client.endpoint.address, net_.MyAddress().address);
  if (order == 0) PrintLine("OneNet: Numeric compare of identical addresses!");
  tDTLS_channel& keep = order < 0 ? peer.client.channel0 : peer.client.channel1;
  tDTLS_channel& close = order < 0 ? peer.client.channel1 : peer.client.channel0;
  close.Shutdown(SenderFor(peer));
  close.Restart();
  keep.is_ready = true;
}

// False when the peer was removed.
bool tOneNet_Unicast_Gateway::KeepAlive(tAttachedDevice& peer) {
  // Nothing happens until keep_alive is ready; after that a request goes at each tick of
  // keep_alive_request. The counter is post-incremented: with Keep_Alive_Max_Requests at 3,
  // requests go at counts 0, 1 and 2, and the fourth due tick disconnects and removes the peer.
  if (!peer.keep_alive.Ready() || !peer.keep_alive_request.ReadyReset()) return true;
  if (peer.keep_alive_counter++ < Keep_Alive_Max_Requests) {
    tx_.Clear();
    tx_.AddKeepAliveRequest();
    tx_.dev = &peer;
    SendMessage(tx_);
    return true;
  }
  PrintLine("Keep alive timeout - disconnecting");
  peer.Disconnect(SenderFor(peer));
  RemoveDevice(&peer);
  return false;
}

void tOneNet_Unicast_Gateway::CheckPeers() {
  if (keys_.is_open) return;
  // An index is used rather than iterators because KeepAlive may erase the current peer, after
  // which i already names the next one.
  for (size_t i = 0; i < devices_.size();) {
    tAttachedDevice& peer = *devices_[i];
    tDTLS_channel& channel0 = peer.client.channel0;
    tDTLS_channel& channel1 = peer.client.channel1;
    if (!channel0.Initialized() || !channel1.Initialized()) {
      PrintLine("OneNet: Channel not initialized");
      ++i;
      continue;
    }
    const tDatagramSender& send = SenderFor(peer);
    channel0.HandleTimeout();
    channel1.HandleTimeout();
    // channel1 is checked on every pass; channel0 is checked only until its handshake is done.
    if (!channel0.HandshakeFinished()) channel0.CheckChannel(send);
    channel1.CheckChannel(send);
    // Two finished handshakes are settled down to one. Otherwise each channel's readiness simply
    // follows its own handshake.
    if (channel0.HandshakeFinished() && channel1.HandshakeFinished()) {
      ResolveDuplicateChannels(peer);
    } else {
      channel0.is_ready = channel0.HandshakeFinished();
      channel1.is_ready = channel1.HandshakeFinished();
    }
    if (!keys_.is_unpaired) {
      if (peer.multicast_SA.valid) {
        if (!KeepAlive(peer)) continue;  // removed: the next peer is at i now
      } else if (peer.is_active && GetReadyChannel(&channel0, &channel1)) {
        Request_GSA_SA(peer);
      }
    }
    ++i;
  }
  for (const auto& peer : devices_) {
    // A silent peer stays in the table but is marked inactive with its SA invalid, so its group
    // datagrams are refused until it is active and holds a valid SA again.
    if (peer->LastMessageAge() <= dead_connection_timeout_seconds) continue;
    if (peer->is_active) PrintLine("OneNet: Removing dead connection for attached device " + peer->client.addr);
    peer->is_active = false;
    peer->multicast_SA.valid = false;
  }
}

void tOneNet_Unicast_Gateway::PrintAttachedDevices() const {
  PrintLine("OneNet: Attached devices: " + std::to_string(devices_.size()));
  for (const auto& peer : devices_) {
    const tDTLS_client& client = peer->client;
    // When both channels are ready, channel 0 is the one shown.
    const char* channel = client.channel0.is_ready ? "0" : client.channel1.is_ready ? "1" : "none";
    PrintLine("OneNet:   " + std::to_string(peer->source_address) + "  " + client.addr + " port " +
              std::to_string(client.endpoint.port) + (peer->is_active ? "  active" : "  inactive") +
              (peer->multicast_SA.valid ? "  SA valid" : "  no SA") + "  channel " + channel);
  }
}
