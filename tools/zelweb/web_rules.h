#pragma once
// What zelweb decides without a network: who may listen where, which
// gateway reports the page may ask for, and how a reply becomes JSON.

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "command/interprocess_client.h"

// True for 127.0.0.0/8, ::1 and "localhost": only this machine can connect.
bool IsLoopbackBind(std::string_view bind);

// The password from a zelweb configuration file: lines "key = value", "#"
// comments. nullopt with `error` set when the file cannot be read or holds
// no non-empty password.
std::optional<std::string> ReadPassword(const std::string& path, std::string& error);

// Whether a connection may be served: always without a password, else only
// when the Basic credentials carry it (any user name).
bool Authorised(const std::string& password, const std::optional<std::string>& given);

struct tReportRequest {
  std::string_view word;
  std::string_view parameter;
};

// The command behind /api/<name>; nullopt for any other name. Only reports:
// nothing here changes the gateway, and EXIT or RESET can never be asked for.
std::optional<tReportRequest> ReportFor(std::string_view name);

// {"available": true, "documents": [...], "pairs": [[key, value], ...]}, or
// {"available": false, "reason": ...} when the gateway refused (F) or gave
// no answer (nullopt).
nlohmann::json ReportJson(const std::optional<tInterprocessReply>& reply);
