/*
 * Builds, from the configuration's inbound pairs, a list of PGN senders for each sentence type,
 * and dispatches every received sentence through it. Handle_NMEA0183Msg drops the gateway's own
 * sentences, unknown types, duplicates, short sentences and non-preferred sources. It then runs
 * the type's handler and calls its senders in order. Initialize_N0183_In_Handlers must run before
 * sentences are handled, and again after the pairs change, because dispatch reads only the list it
 * builds. Two helpers work on the bearing pairs of the boat data.
 */
#include "n0183/n0183_to_n2k.h"

#include <algorithm>
#include <array>
#include <iostream>
#include <vector>

#include "core/config.h"
#include "n0183/n0183_in_tables.h"
#include "n0183/n0183_module.h"
#include "n0183/n0183_preference.h"
#include "n0183/n0183_tracker.h"

tN0183BoatData BDi;
uint8_t SID = 0;

namespace {

constexpr uint8_t Max_SID = 251;

// Each row gives a formatter, its handler and the fewest fields a sentence needs before the
// handler runs: an RMC with fewer than 11 fields is dropped.
constexpr tN0183HandlerRow Handler_Rows[] = {
    {"APB", Handle_APB, 14}, {"DBT", Handle_DBT, 6},  {"DPT", Handle_DPT, 2},  {"DTM", Handle_DTM, 8},
    {"GGA", Handle_GGA, 14}, {"GLL", Handle_GLL, 6},  {"GSA", Handle_GSA, 17}, {"GSV", Handle_GSV, 3},
    {"HDG", Handle_HDG, 5},  {"HDM", Handle_HDM, 2},  {"HDT", Handle_HDT, 2},  {"HSC", Handle_HSC, 4},
    {"MDA", Handle_MDA, 20}, {"MTW", Handle_MTW, 2},  {"MWD", Handle_MWD, 8},  {"MWV", Handle_MWV, 5},
    {"RMB", Handle_RMB, 13}, {"RMC", Handle_RMC, 11}, {"ROT", Handle_ROT, 2},  {"RPM", Handle_RPM, 5},
    {"RSA", Handle_RSA, 4},  {"VBW", Handle_VBW, 6},  {"VDR", Handle_VDR, 6},  {"VHW", Handle_VHW, 8},
    {"VLW", Handle_VLW, 4},  {"VTG", Handle_VTG, 8},  {"VWR", Handle_VWR, 8},  {"XTE", Handle_XTE, 5},
    {"ZDA", Handle_ZDA, 6},
};

// Maps a PGN to its sender; a configured PGN missing from this table is told and skipped at
// start-up.
constexpr tN0183SenderRow Sender_Rows[] = {
    {126992, Send_126992}, {127237, Send_127237}, {127245, Send_127245}, {127250, Send_127250}, {127251, Send_127251},
    {127258, Send_127258}, {127488, Send_127488}, {128259, Send_128259}, {128267, Send_128267}, {128275, Send_128275},
    {129025, Send_129025}, {129026, Send_129026}, {129029, Send_129029}, {129033, Send_129033}, {129044, Send_129044},
    {129283, Send_129283}, {129284, Send_129284}, {129291, Send_129291}, {129539, Send_129539}, {129540, Send_129540},
    {130306, Send_130306}, {130310, Send_130310}, {130311, Send_130311}, {130312, Send_130312}, {130316, Send_130316},
    {130578, Send_130578},
};

// A handler with the senders its sentence feeds, in configuration order.
struct tN0183_handler {
  const tN0183HandlerRow* row;
  // Nothing is deduplicated: a pair listed twice in the configuration puts its sender here twice.
  std::vector<void (*)()> active_pgns;
};

// Only handlers with at least one sender; built at start-up, read per sentence.
std::vector<tN0183_handler> N0183_Handlers;

const tN0183HandlerRow* FindRow(std::string_view code) {
  for (const tN0183HandlerRow& row : Handler_Rows) {
    if (row.code == code) return &row;
  }
  return nullptr;
}

const tN0183SenderRow* FindSender(long pgn) {
  for (const tN0183SenderRow& row : Sender_Rows) {
    if (row.pgn_number == pgn) return &row;
  }
  return nullptr;
}

// Searches only the active handlers, so a type in the table but with no configured pair is not
// converted.
tN0183_handler* FindHandler(std::string_view code) {
  for (tN0183_handler& handler : N0183_Handlers) {
    if (handler.row->code == code) return &handler;
  }
  return nullptr;
}

}  // namespace

std::span<const tN0183HandlerRow> N0183InHandlerRows() { return Handler_Rows; }
std::span<const tN0183SenderRow> N0183InSenderRows() { return Sender_Rows; }

void Initialize_N0183_In_Handlers() {
  N0183_Handlers.clear();
  for (const tZEL_config::tN0183Entry& entry : configuration.N0183_in) {
    const tN0183HandlerRow* row = FindRow(entry.formatter);
    if (row == nullptr) {
      std::cout << "N2K:  N0183 Handler initialization error for " << entry.formatter << std::endl;
      continue;
    }
    const tN0183SenderRow* sender = FindSender(entry.PGN);
    if (sender == nullptr) {
      std::cout << "N2k:  N0183 handler missing sender for PGN " << entry.PGN << std::endl;
      continue;
    }
    tN0183_handler* handler = FindHandler(row->code);
    // Each type gets one handler the first time it appears, and later pairs for that type extend
    // its sender list.
    if (handler == nullptr) handler = &N0183_Handlers.emplace_back(tN0183_handler{row, {}});
    handler->active_pgns.push_back(sender->SendPGN);
  }
}

void Handle_NMEA0183Msg(tZEL_N0183msg& msg, tN0183source source) {
  if (!N0183_gateway_is_active) return;
  // The gateway never converts its own sentences back.
  if (msg.source.view() == N0183_ZEL_Source) {
    N0183in_Tracker.Save(msg, false);
    return;
  }
  // SID advances for every sentence past the own-source check, whether it is converted or not: 251
  // is followed by 0.
  SID = SID >= Max_SID ? 0 : SID + 1;
  const tN0183_handler* handler = FindHandler(msg.id.view());
  if (handler == nullptr) {
    N0183in_Tracker.Save(msg, false);
    return;
  }
  // Saving comes before the field and preference checks, so each type with a handler is tracked
  // even when it is not converted. A duplicate stops here.
  if (N0183in_Tracker.Save(msg, true) == N0183_duplicate) return;
  if (msg.fieldcount < handler->row->min_fields || !N0183_Preferences.Admit(msg, source)) return;
  msg.Reset();
  // A handler returning false sends none of the type's PGNs.
  if (!handler->row->HandlerFunction(msg)) return;
  for (void (*send)() : handler->active_pgns) send();
}

bool Try_to_make_Magnetic_Variation(tN0183BoatData& bd) {
  for (const tN0183_bearing* b :
       {&bd.Heading, &bd.CourseOverGround, &bd.BearingToDestination, &bd.BearingToWaypoint}) {
    // Example: a heading of true 1.0 and magnetic 0.9 radians gives a variation of 0.1, and the
    // bearings after it are not looked at.
    if (b->true_bearing.value != N2kDoubleNA && b->magnetic_bearing.value != N2kDoubleNA) {
      bd.MagneticVariation.value = b->true_bearing.value - b->magnetic_bearing.value;
      return true;
    }
  }
  return false;
}

// When both sides are set, the true side wins.
bool GetBearingAndReference(const tN0183_bearing& bearing, uint8_t& reference, double& value) {
  if (bearing.true_bearing.value != N2kDoubleNA) {
    reference = 0;
    value = bearing.true_bearing.value;
    return true;
  }
  if (bearing.magnetic_bearing.value != N2kDoubleNA) {
    reference = 1;
    value = bearing.magnetic_bearing.value;
    return true;
  }
  reference = 7;
  value = N2kDoubleNA;
  return false;
}
