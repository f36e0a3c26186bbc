#pragma once
// A node of the stack on a CAN port. tSimple_SocketCAN owns the tCANPort of
// the node; tNMEA2000_SocketCAN binds the frame layer to it by interface
// name and answers the group functions every node answers. Tools and simulated devices use it as it is; the gateway's bus sides
// add their hooks on top.

#include <cstdint>
#include <memory>

#include "n2k/nmea2000.h"
#include "platform/can_port.h"

class tSimple_SocketCAN {
 public:
  tSimple_SocketCAN() = default;
  explicit tSimple_SocketCAN(std::unique_ptr<tCANPort> port) : port_(std::move(port)) {}

  // Replaces the back end (tests hand in fakes); takes effect at the next open.
  void SetPort(std::unique_ptr<tCANPort> port) { port_ = std::move(port); }
  tCANPort* Port() const { return port_.get(); }

  // Opens the interface on the given back end, or on MakeCANPort()'s.
  bool CANOpen(const char* port);
  bool CANGetFrame(uint32_t& id, uint8_t& len, uint8_t* buf);
  bool CANSendFrame(uint32_t id, uint8_t len, const uint8_t* buf);
  void Close();

 private:
  std::unique_ptr<tCANPort> port_;
};

class tNMEA2000_SocketCAN : public tNMEA2000 {
 public:
  static constexpr size_t MaxPortName = 49;

  // Cut to MaxPortName characters. Before Open.
  void SetCANPort(const char* name);
  const char* GetCANPort() const { return _CANport; }

  bool CANSendFrame(uint32_t id, uint8_t len, const uint8_t* buf, bool wait_sent = true) override;
  bool CANOpen() override;
  bool CANGetFrame(uint32_t& id, uint8_t& len, uint8_t* buf) override;

  tSimple_SocketCAN SocketCAN;

 protected:
  // 60928, 126464, 126993, 126996 and 126998, in that order.
  void AddDefaultGroupFunctionHandlers() override;

  char _CANport[MaxPortName + 1] = "vcan1";
};
