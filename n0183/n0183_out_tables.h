/*
 * Declares the two table shapes the outbound converter works from and the functions that fill
 * them. A handler row pairs a PGN number with a function that decodes that message into BDo and
 * reports whether anything usable was stored; a builder row pairs a sentence code with a function
 * that builds that sentence. Both tables are handed out as read-only spans, so callers can walk
 * and look up rows but not change them.
 */
#pragma once
// The rows the outbound converter is built from: every PGN it can decode
// into BDo and every sentence it can build from BDo.

#include <span>
#include <string_view>

#include "n2k/n2k_msg.h"

struct tN0183OutHandlerRow {
  unsigned long pgn_number;
  bool (*HandlerFunction)(const tN2kMsg& msg);  // false: nothing usable, build nothing
};

struct tN0183BuilderRow {
  std::string_view code;  // formatter
  // Takes the PGN as a long, while the handler row holds it as unsigned long.
  void (*SendSentence)(long pgn);
};

// Each call gives a view over a fixed table; the rows are const, so they cannot be edited through
// it.
std::span<const tN0183OutHandlerRow> N0183OutHandlerRows();
std::span<const tN0183BuilderRow> N0183BuilderRows();

// Each handler matches HandlerFunction's signature, so it can sit directly in a handler row.
bool Handle_PGN126992(const tN2kMsg& msg);
bool Handle_PGN127237(const tN2kMsg& msg);
bool Handle_PGN127245(const tN2kMsg& msg);
bool Handle_PGN127250(const tN2kMsg& msg);
bool Handle_PGN127251(const tN2kMsg& msg);
bool Handle_PGN127258(const tN2kMsg& msg);
bool Handle_PGN128259(const tN2kMsg& msg);
bool Handle_PGN128267(const tN2kMsg& msg);
bool Handle_PGN128275(const tN2kMsg& msg);
bool Handle_PGN129025(const tN2kMsg& msg);
bool Handle_PGN129026(const tN2kMsg& msg);
bool Handle_PGN129029(const tN2kMsg& msg);
bool Handle_PGN129033(const tN2kMsg& msg);
bool Handle_PGN129044(const tN2kMsg& msg);
bool Handle_PGN129283(const tN2kMsg& msg);
bool Handle_PGN129284(const tN2kMsg& msg);
bool Handle_PGN129291(const tN2kMsg& msg);
bool Handle_PGN129539(const tN2kMsg& msg);
bool Handle_PGN129540(const tN2kMsg& msg);
bool Handle_PGN130306(const tN2kMsg& msg);
bool Handle_PGN130310(const tN2kMsg& msg);
bool Handle_PGN130311(const tN2kMsg& msg);
bool Handle_PGN130312(const tN2kMsg& msg);
bool Handle_PGN130316(const tN2kMsg& msg);

// Each sender matches SendSentence's signature, so it can sit directly in a builder row.
void Send_APB(long pgn);
void Send_DBT(long pgn);
void Send_DPT(long pgn);
void Send_DTM(long pgn);
void Send_GGA(long pgn);
void Send_GLL(long pgn);
void Send_GSA(long pgn);
void Send_GSV(long pgn);
void Send_HDG(long pgn);
void Send_MDA(long pgn);
void Send_MTW(long pgn);
void Send_MWD(long pgn);
void Send_MWV(long pgn);
void Send_RMB(long pgn);
void Send_RMC(long pgn);
void Send_ROT(long pgn);
void Send_RSA(long pgn);
void Send_VDR(long pgn);
void Send_VHW(long pgn);
void Send_VLW(long pgn);
void Send_VTG(long pgn);
void Send_XTE(long pgn);
void Send_ZDA(long pgn);
