#pragma once
// A OneNet link in memory: each node is a tOneNet_Transport with its own
// link-local address on "lo"'s scope; what one node sends to the group
// reaches every other node's group side, what it sends to an address reaches
// that node. A node whose link is down neither sends nor receives.

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "onenet/esp.h"
#include "onenet/transport.h"

class tMemoryOneNet {
 public:
  struct tDatagram {
    tUdp6Endpoint from, to;
    std::vector<uint8_t> bytes;
  };

  class tNode : public tOneNet_Transport {
   public:
    tNode(tMemoryOneNet& link, uint8_t last_byte) : link_(link) {
      const uint32_t scope = InterfaceIndex(Interface_Name);
      my_.address = {0xfe, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, last_byte};
      my_.port = 57000;
      my_.scope_id = scope;
      std::copy(std::begin(OneNet_Group_Address), std::end(OneNet_Group_Address), group_.address.begin());
      group_.port = 10111;
      group_.scope_id = scope;
    }
    const tUdp6Endpoint& MyAddress() const override { return my_; }
    const tUdp6Endpoint& GroupAddress() const override { return group_; }
    const std::string& InterfaceName() const override { return interface_; }
    bool SendTo(const tUdp6Endpoint& to, const uint8_t* bytes, size_t len) override {
      tDatagram datagram{my_, to, std::vector<uint8_t>(bytes, bytes + len)};
      sent.push_back(datagram);
      if (!link_up) return true;  // the kernel takes it; the wire loses it
      for (const auto& node : link_.nodes_) {
        if (node.get() == this || !node->link_up) continue;
        if (to.address == group_.address) {
          node->group_in.push_back(datagram);
        } else if (to.address == node->my_.address) {
          node->unicast_in.push_back(datagram);
        }
      }
      return true;
    }
    int ReceiveUnicast(uint8_t* buffer, size_t size, tUdp6Endpoint& from) override {
      return Take(unicast_in, buffer, size, from);
    }
    int ReceiveMulticast(uint8_t* buffer, size_t size, tUdp6Endpoint& from) override {
      return Take(group_in, buffer, size, from);
    }
    // Datagrams this node sent to `to` (the group, or a node's address).
    size_t SentTo(const tUdp6Endpoint& to) const {
      size_t n = 0;
      for (const auto& d : sent) n += d.to.address == to.address ? 1 : 0;
      return n;
    }

    bool link_up = true;
    std::vector<tDatagram> sent;
    std::deque<tDatagram> unicast_in, group_in;

   private:
    static constexpr const char* Interface_Name = "lo";
    static int Take(std::deque<tDatagram>& queue, uint8_t* buffer, size_t size, tUdp6Endpoint& from) {
      if (queue.empty()) return 0;
      tDatagram datagram = std::move(queue.front());
      queue.pop_front();
      if (datagram.bytes.size() > size) return -1;
      std::copy(datagram.bytes.begin(), datagram.bytes.end(), buffer);
      from = datagram.from;
      return static_cast<int>(datagram.bytes.size());
    }

    tMemoryOneNet& link_;
    tUdp6Endpoint my_, group_;
    std::string interface_ = Interface_Name;
  };

  tNode& Add(uint8_t last_byte) {
    nodes_.push_back(std::make_unique<tNode>(*this, last_byte));
    return *nodes_.back();
  }

 private:
  std::vector<std::unique_ptr<tNode>> nodes_;
};
