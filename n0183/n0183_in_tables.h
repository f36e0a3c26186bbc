#pragma once
// The rows the inbound converter is built from: every sentence it can read,
// with the fewest fields a sentence of that type must have to be read, and
// every PGN it can send. Handlers write BDi; senders read it.

#include <cstdint>
#include <span>
#include <string_view>

#include "n0183/n0183_msg.h"

struct tN0183HandlerRow {
  std::string_view code;  // formatter
  bool (*HandlerFunction)(tZEL_N0183msg& msg);
  uint8_t min_fields;  // a shorter sentence is tracked but not read
};

struct tN0183SenderRow {
  long pgn_number;
  void (*SendPGN)();
};

std::span<const tN0183HandlerRow> N0183InHandlerRows();
std::span<const tN0183SenderRow> N0183InSenderRows();

bool Handle_APB(tZEL_N0183msg& msg);
bool Handle_DBT(tZEL_N0183msg& msg);
bool Handle_DPT(tZEL_N0183msg& msg);
bool Handle_DTM(tZEL_N0183msg& msg);
bool Handle_GGA(tZEL_N0183msg& msg);
bool Handle_GLL(tZEL_N0183msg& msg);
bool Handle_GSA(tZEL_N0183msg& msg);
bool Handle_GSV(tZEL_N0183msg& msg);
bool Handle_HDG(tZEL_N0183msg& msg);
bool Handle_HDM(tZEL_N0183msg& msg);
bool Handle_HDT(tZEL_N0183msg& msg);
bool Handle_HSC(tZEL_N0183msg& msg);
bool Handle_MDA(tZEL_N0183msg& msg);
bool Handle_MTW(tZEL_N0183msg& msg);
bool Handle_MWD(tZEL_N0183msg& msg);
bool Handle_MWV(tZEL_N0183msg& msg);
bool Handle_RMB(tZEL_N0183msg& msg);
bool Handle_RMC(tZEL_N0183msg& msg);
bool Handle_ROT(tZEL_N0183msg& msg);
bool Handle_RPM(tZEL_N0183msg& msg);
bool Handle_RSA(tZEL_N0183msg& msg);
bool Handle_VBW(tZEL_N0183msg& msg);
bool Handle_VDR(tZEL_N0183msg& msg);
bool Handle_VHW(tZEL_N0183msg& msg);
bool Handle_VLW(tZEL_N0183msg& msg);
bool Handle_VTG(tZEL_N0183msg& msg);
bool Handle_VWR(tZEL_N0183msg& msg);
bool Handle_XTE(tZEL_N0183msg& msg);
bool Handle_ZDA(tZEL_N0183msg& msg);

void Send_126992();
void Send_127237();
void Send_127245();
void Send_127250();
void Send_127251();
void Send_127258();
void Send_127488();
void Send_128259();
void Send_128267();
void Send_128275();
void Send_129025();
void Send_129026();
void Send_129029();
void Send_129033();
void Send_129044();
void Send_129283();
void Send_129284();
void Send_129291();
void Send_129539();
void Send_129540();
void Send_130306();
void Send_130310();
void Send_130311();
void Send_130312();
void Send_130316();
void Send_130578();
