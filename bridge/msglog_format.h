#pragma once
// The message-log text of one NMEA 2000 message, shared by the message-log
// stream clients, the log UDP server and the bus/cloud loggers, and read
// back by the replay of recordings.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "n2k/n2k_msg.h"

// Epoch nanoseconds (20 digits) + header (27) + 3 characters per data byte.
constexpr size_t MaxASCIIMsgLen = 20 + 27 + 3 * tN2kMsg::MaxDataLen + 1;

// Writes "<ns since epoch> PGN prio src dst [len] XX XX ..." without a line
// end into out (NUL-terminated, cut to cap); returns the text length.
size_t MakeASCII(const tN2kMsg& msg, char* out, size_t cap);

// The same text followed by CR LF, as clients, the UDP server and the logs
// carry it (not NUL-terminated); returns its length.
constexpr size_t MaxASCIILineLen = MaxASCIIMsgLen + 2;
size_t MakeASCIILine(const tN2kMsg& msg, char (&out)[MaxASCIILineLen]);

// Reads back one line MakeASCII wrote (a trailing CR LF is allowed): the
// message and its time stamp. The whole line is refused (false, nothing
// changed) unless it is exactly that: a time stamp, a PGN of 1 to 0x3FFFF,
// priority 0-7, source and destination 0-255, a length of 1-223 in brackets
// and that many two-digit hex bytes, separated by blanks.
bool ParseASCII(std::string_view line, tN2kMsg& msg, uint64_t& time_ns);
