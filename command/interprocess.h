#pragma once
// The command port's request handling: framing of one request and the
// dispatcher. Command words are served by the modules of the table start-up
// walks (each module lists its own); the words of the protocol that no module
// of this build serves are refused quietly, any other word with a console line.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/reply.h"

constexpr size_t Webcomm_Buffer_Size = 4096;
constexpr uint16_t Interprocess_Port = 2047;
// The front end keeps its connection busy with a HEARTBEAT every few seconds
// (the watchdog wants one within 10 s); a minute of silence is a client gone.
constexpr std::chrono::seconds Interprocess_Idle_Timeout{60};

// ZEL_INTERPROCESS_PORT or Interprocess_Port; 0 lets the kernel choose.
uint16_t CommandPort();
// ZEL_INTERPROCESS_IDLE_S or Interprocess_Idle_Timeout; 0 never closes.
std::chrono::seconds CommandIdleTimeout();

struct tInterprocessRequest {
  std::string_view command;
  std::string_view parameter;
};

// Splits one received request at its first "!"; the parameter ends at the
// first zero byte. Without "!" both parts are empty.
tInterprocessRequest ParseInterprocessRequest(std::string_view received);

// A word of the command protocol, whether or not this build serves it.
bool IsProtocolWord(std::string_view word);

// Runs one request and appends its whole reply, acknowledgement included.
void Handle_Interprocess_Command(std::string_view command, std::string_view parameter, tReply& reply);
