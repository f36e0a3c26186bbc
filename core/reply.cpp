/*
 * Appends markers and payloads to one byte string in call order. A pair has no line end; a JSON
 * document and the acknowledgement each end a line.
 */
#include "core/reply.h"

void tReply::pair_SendSocket(std::string_view key, std::string_view value) {
  bytes_ += interprocess_PAIR1;
  bytes_ += key;
  bytes_ += interprocess_PAIR2;
  bytes_ += value;
}

void tReply::SendJSON(const nlohmann::json& document) {
  bytes_ += interprocess_JSON;
  bytes_ += document.dump(-1, ' ', true, nlohmann::json::error_handler_t::replace);
  bytes_ += interprocess_END;
}

void tReply::Acknowledge(bool success) { bytes_ += success ? interprocess_ACK : interprocess_NACK; }
