/*
 * Builds, from the configuration's outbound pairs, a list of sentence builders for each PGN, and
 * dispatches every NMEA 2000 message through it. Handle_PGN_for_NMEA0183_Gateway calls the tap,
 * then the PGN's handler, then each builder with the triggering PGN. CheckStutter lets a sentence
 * fed by several PGNs follow one of them. Send_N0183_Sentence drops incomplete sentences and
 * duplicates before handing the rest to the bridge hub. Initialize_N0183_Out_Handlers must run
 * before messages are handled, and it also resets the stutter state.
 */
#include "n0183/n2k_to_n0183.h"

#include <array>
#include <cstddef>
#include <iostream>
#include <string_view>
#include <vector>

#include "bridge/bridge_hub.h"
#include "core/config.h"
#include "n0183/n0183_module.h"
#include "n0183/n0183_out_tables.h"
#include "n0183/n0183_tracker.h"

tN0183BoatData BDo;
std::function<void(const tN2kMsg&)> N0183_Output_Tap;

namespace {

// A PGN listed here with no outbound pair is never dispatched, because only configured handlers
// are searched.
constexpr tN0183OutHandlerRow Handler_Rows[] = {
    {126992, Handle_PGN126992}, {127237, Handle_PGN127237}, {127245, Handle_PGN127245}, {127250, Handle_PGN127250},
    {127251, Handle_PGN127251}, {127258, Handle_PGN127258}, {128259, Handle_PGN128259}, {128267, Handle_PGN128267},
    {128275, Handle_PGN128275}, {129025, Handle_PGN129025}, {129026, Handle_PGN129026}, {129029, Handle_PGN129029},
    {129033, Handle_PGN129033}, {129044, Handle_PGN129044}, {129283, Handle_PGN129283}, {129284, Handle_PGN129284},
    {129291, Handle_PGN129291}, {129539, Handle_PGN129539}, {129540, Handle_PGN129540}, {130306, Handle_PGN130306},
    {130310, Handle_PGN130310}, {130311, Handle_PGN130311}, {130312, Handle_PGN130312}, {130316, Handle_PGN130316},
};

constexpr tN0183BuilderRow Builder_Rows[] = {
    {"APB", Send_APB}, {"DBT", Send_DBT}, {"DPT", Send_DPT}, {"DTM", Send_DTM}, {"GGA", Send_GGA}, {"GLL", Send_GLL},
    {"GSA", Send_GSA}, {"GSV", Send_GSV}, {"HDG", Send_HDG}, {"MDA", Send_MDA}, {"MTW", Send_MTW}, {"MWD", Send_MWD},
    {"MWV", Send_MWV}, {"RMB", Send_RMB}, {"RMC", Send_RMC}, {"ROT", Send_ROT}, {"RSA", Send_RSA}, {"VDR", Send_VDR},
    {"VHW", Send_VHW}, {"VLW", Send_VLW}, {"VTG", Send_VTG}, {"XTE", Send_XTE}, {"ZDA", Send_ZDA},
};
// Stutter has one slot per builder row, matched by index.
constexpr size_t Builder_Count = std::size(Builder_Rows);

// A handler with the builders its PGN feeds, in configuration order.
struct tN0183_PGN_handler {
  const tN0183OutHandlerRow* row;
  // Each builder is given the triggering PGN so that CheckStutter can tell which PGN asked.
  std::vector<void (*)(long)> active_sentences;
};

// Only handlers with at least one builder; built at start-up, read per message.
std::vector<tN0183_PGN_handler> N0183_PGN_Handlers;

// Per formatter (Builder_Rows order): the PGN that triggers the sentence and
// the last other PGN that asked for it; 0 for none.
struct tStutter {
  long last_triggered_by = 0;
  long last_attempted_by = 0;
};
std::array<tStutter, Builder_Count> Stutter;

const tN0183OutHandlerRow* FindRow(unsigned long pgn) {
  for (const tN0183OutHandlerRow& row : Handler_Rows) {
    if (row.pgn_number == pgn) return &row;
  }
  return nullptr;
}

const tN0183BuilderRow* FindBuilder(std::string_view code) {
  for (const tN0183BuilderRow& row : Builder_Rows) {
    if (row.code == code) return &row;
  }
  return nullptr;
}

tN0183_PGN_handler* FindHandler(unsigned long pgn) {
  for (tN0183_PGN_handler& handler : N0183_PGN_Handlers) {
    if (handler.row->pgn_number == pgn) return &handler;
  }
  return nullptr;
}

}  // namespace

std::span<const tN0183OutHandlerRow> N0183OutHandlerRows() { return Handler_Rows; }
std::span<const tN0183BuilderRow> N0183BuilderRows() { return Builder_Rows; }

void Initialize_N0183_Out_Handlers() {
  N0183_PGN_Handlers.clear();
  // Clearing Stutter along with the handlers keeps PGNs from an earlier configuration out of the
  // choice.
  Stutter = {};
  for (const tZEL_config::tN0183Entry& entry : configuration.N0183_out) {
    const tN0183OutHandlerRow* row = FindRow(entry.PGN);
    if (row == nullptr) {
      std::cout << "N2K:  N0183 PGN Handler initialization error for " << entry.PGN << std::endl;
      continue;
    }
    const tN0183BuilderRow* builder = FindBuilder(entry.formatter);
    if (builder == nullptr) {
      std::cout << "N2k:  PGN handler missing sender for N0183 " << entry.formatter << std::endl;
      continue;
    }
    tN0183_PGN_handler* handler = FindHandler(row->pgn_number);
    if (handler == nullptr) handler = &N0183_PGN_Handlers.emplace_back(tN0183_PGN_handler{row, {}});
    handler->active_sentences.push_back(builder->SendSentence);
  }
}

void Handle_PGN_for_NMEA0183_Gateway(const tN2kMsg& msg) {
  // The tap runs before the gateway check, so it sees every message even while the gateway is off.
  if (N0183_Output_Tap) N0183_Output_Tap(msg);
  if (!N0183_gateway_is_active) return;
  const tN0183_PGN_handler* handler = FindHandler(msg.PGN);
  // A handler that returns false stops all of the PGN's builders.
  if (handler == nullptr || !handler->row->HandlerFunction(msg)) return;
  const long pgn = static_cast<long>(msg.PGN);
  for (void (*send)(long) : handler->active_sentences) send(pgn);
}

// Returns true when the caller should skip the sentence; an unknown formatter gives false. Example
// with A as trigger: B asks and is skipped. If B asks again before a third PGN does, B becomes the
// trigger and is built. A arriving in between does not change this.
bool CheckStutter(long pgn, const char* code) {
  size_t index = 0;
  while (index < Builder_Count && Builder_Rows[index].code != code) ++index;
  if (index == Builder_Count) return false;
  tStutter& s = Stutter[index];
  if (s.last_triggered_by == 0) {
    s.last_triggered_by = s.last_attempted_by = pgn;
    return false;
  }
  if (pgn == s.last_triggered_by) return false;
  if (s.last_attempted_by == 0) {
    s.last_triggered_by = s.last_attempted_by = pgn;
    return false;
  }
  if (pgn == s.last_attempted_by) {
    s.last_triggered_by = pgn;
    return false;
  }
  s.last_attempted_by = pgn;
  return true;
}

void Send_N0183_Sentence(tZEL_N0183msg& sentence) {
  // An incomplete sentence is neither tracked nor sent.
  if (!sentence.Complete()) return;
  // Outgoing sentences go through the outbound tracker, so the same text within 950 ms of its last
  // mark is not sent again.
  if (N0183out_Tracker.Save(sentence, true) == N0183_duplicate) return;
  // Tagged N0183_from_n2k as its source for the hub.
  Bridge_Hub.DistributeMessage(sentence, N0183_from_n2k);
}
