/*
 * Declares the group-function handlers for five PGNs, each of which answers for the node it is
 * built with. tN2kDefaultGroupFunctionHandler passes its PGN to tN2kGroupFunctionHandler and keeps
 * a reference to the node, which every derived handler reaches through node_. The 60928 and 126998
 * handlers override command handling as well as requests, and only 126998 overrides write fields.
 * The handlers for 126464, 126993 and 126996 override requests only.
 */
#pragma once
// The group-function handlers every node registers at Open, in this order:
// 60928 (NAME: request by fields, command instances), 126464 (PGN lists),
// 126993 (heartbeat interval), 126996 (product information) and 126998
// (configuration information: request, command, write fields).

#include "n2k/group_function.h"
#include "n2k/nmea2000.h"

// A default handler answers for its node's own identity and settings.
class tN2kDefaultGroupFunctionHandler : public tN2kGroupFunctionHandler {
 public:
  // The node pointer is dereferenced at once, so it must not be null. The stored reference means
  // the handler must not outlive that node.
  tN2kDefaultGroupFunctionHandler(tNMEA2000* node, uint32_t pgn) : tN2kGroupFunctionHandler(node, pgn), node_(*node) {}

 protected:
  tNMEA2000& node_;  // not owned; the node owns this handler
};

class tN2kGroupFunctionHandlerForPGN60928 : public tN2kDefaultGroupFunctionHandler {
 public:
  explicit tN2kGroupFunctionHandlerForPGN60928(tNMEA2000* node) : tN2kDefaultGroupFunctionHandler(node, 60928) {}

 protected:
  // The request's transmission interval, its offset and the count of parameter pairs arrive as
  // separate arguments alongside the whole msg.
  bool HandleRequest(const tN2kMsg& msg, uint32_t TransmissionInterval, uint16_t TransmissionIntervalOffset,
                     uint8_t NumberOfParameterPairs, int iDev) override;
  bool HandleCommand(const tN2kMsg& msg, uint8_t PrioritySetting, uint8_t NumberOfParameterPairs, int iDev) override;
};

class tN2kGroupFunctionHandlerForPGN126464 : public tN2kDefaultGroupFunctionHandler {
 public:
  explicit tN2kGroupFunctionHandlerForPGN126464(tNMEA2000* node) : tN2kDefaultGroupFunctionHandler(node, 126464) {}

 protected:
  bool HandleRequest(const tN2kMsg& msg, uint32_t TransmissionInterval, uint16_t TransmissionIntervalOffset,
                     uint8_t NumberOfParameterPairs, int iDev) override;
};

class tN2kGroupFunctionHandlerForPGN126993 : public tN2kDefaultGroupFunctionHandler {
 public:
  // These are 1000 and 60000 ms, that is 1 s and 60 s. Being public constexpr members, they can be
  // read without an instance.
  static constexpr uint32_t MinRequestInterval_ms = 1000;
  static constexpr uint32_t MaxRequestInterval_ms = 60000;
  explicit tN2kGroupFunctionHandlerForPGN126993(tNMEA2000* node) : tN2kDefaultGroupFunctionHandler(node, 126993) {}

 protected:
  bool HandleRequest(const tN2kMsg& msg, uint32_t TransmissionInterval, uint16_t TransmissionIntervalOffset,
                     uint8_t NumberOfParameterPairs, int iDev) override;
};

class tN2kGroupFunctionHandlerForPGN126996 : public tN2kDefaultGroupFunctionHandler {
 public:
  explicit tN2kGroupFunctionHandlerForPGN126996(tNMEA2000* node) : tN2kDefaultGroupFunctionHandler(node, 126996) {}

 protected:
  bool HandleRequest(const tN2kMsg& msg, uint32_t TransmissionInterval, uint16_t TransmissionIntervalOffset,
                     uint8_t NumberOfParameterPairs, int iDev) override;
};

class tN2kGroupFunctionHandlerForPGN126998 : public tN2kDefaultGroupFunctionHandler {
 public:
  explicit tN2kGroupFunctionHandlerForPGN126998(tNMEA2000* node) : tN2kDefaultGroupFunctionHandler(node, 126998) {}

 protected:
  bool HandleRequest(const tN2kMsg& msg, uint32_t TransmissionInterval, uint16_t TransmissionIntervalOffset,
                     uint8_t NumberOfParameterPairs, int iDev) override;
  bool HandleCommand(const tN2kMsg& msg, uint8_t PrioritySetting, uint8_t NumberOfParameterPairs, int iDev) override;
  // Unlike the request and command overrides, this one also receives the manufacturer code,
  // industry group, unique ID and selection-pair count of the incoming message.
  bool HandleWriteFields(const tN2kMsg& msg, uint16_t ManufacturerCode, uint8_t IndustryGroup, uint8_t UniqueID,
                         uint8_t NumberOfSelectionPairs, uint8_t NumberOfParameterPairs, int iDev) override;
};
