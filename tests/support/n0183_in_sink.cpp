/*
 * Sets up the inbound NMEA 0183 conversion without a bus: the secondary node's OneNet hooks
 * receive what it sends, and the global configuration's inbound pairs are rebuilt from a list or
 * from every table combination.
 */
#include "tests/support/n0183_in_sink.h"

#include <cstdlib>
#include <string>
#include <utility>

#include "bridge/side/nodes.h"
#include "core/config.h"
#include "n0183/n0183_in_tables.h"
#include "n0183/n0183_module.h"
#include "n0183/n0183_to_n2k.h"

void DivertSecondaryNode(std::function<void(const tN2kMsg&)> sink) {
  // Marking the node as OneNet sends its output through OneNetTransmit; the empty OneNetParse
  // stops that path from parsing anything in.
  NMEA2000_BR->is_OneNet = true;
  NMEA2000_BR->OneNetTransmit = std::move(sink);
  NMEA2000_BR->OneNetParse = [] {};
}

namespace {
void BuildConverter() {
  Initialize_N0183_In_Handlers();
  N0183_gateway_is_active = true;
}
}  // namespace

void ConfigureN0183In(std::initializer_list<std::string_view> pairs) {
  configuration.N0183_in.clear();
  for (std::string_view pair : pairs) {
    // A pair the configuration rejects aborts, so a target never runs with a partial set.
    if (!configuration.Add_N0183_in(pair)) std::abort();
  }
  BuildConverter();
}

void ConfigureEveryN0183InPair() {
  configuration.N0183_in.clear();
  for (const tN0183HandlerRow& handler : N0183InHandlerRows()) {
    for (const tN0183SenderRow& sender : N0183InSenderRows()) {
      // One entry per combination, so the count is handler rows times sender rows.
      configuration.N0183_in.push_back({sender.pgn_number, std::string(handler.code)});
    }
  }
  BuildConverter();
}
