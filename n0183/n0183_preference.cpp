/*
 * Parses preferred-source rules and decides, for each received sentence, whether it is converted
 * now. Add keeps one rule per sentence type. Admit finds the rule for the sentence's type and
 * records when the preferred source was last heard. It lets other sources through before that
 * source has first spoken, or once it has been silent for the fail-over time. Each rule keeps its
 * heard and fail-over state between calls, and Clear drops it with the rules.
 */
#include "n0183/n0183_preference.h"

#include <string>

#include "core/clock.h"
#include "core/console.h"
#include "core/utils.h"

tN0183Preferences N0183_Preferences;

namespace {

// True only for non-empty text made of capital letters and digits: "GP" passes, while "gp" and ""
// fail.
bool UpperAlnum(std::string_view text) {
  for (const char c : text) {
    if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return false;
  }
  return !text.empty();
}

std::string Describe(std::string_view code, std::string_view source) {
  return std::string(code) + " from " + std::string(source);
}

}  // namespace

void tN0183Preferences::Clear() { rules_.clear(); }

bool tN0183Preferences::Add(std::string_view entry) {
  const std::string_view text = Trimmed(entry);
  const size_t blank = text.find(' ');
  const std::string_view code = text.substr(0, blank);
  // With no blank the whole text becomes the code and the source is empty, which the checks below
  // refuse.
  const std::string_view source = blank == std::string_view::npos ? "" : Trimmed(text.substr(blank));
  tRule rule;
  // Example: "RMC GP" gives code RMC and a talker rule for GP. "RMC gps" is refused because its
  // source is neither a keyword nor two capitals.
  bool sound = code.size() == 3 && UpperAlnum(code);
  if (source == "serial") {
    rule.kind = tKind::serial;
  } else if (source == "client") {
    rule.kind = tKind::client;
  } else if (source.size() == 2 && UpperAlnum(source)) {
    rule.talker.assign(source);
  } else {
    sound = false;
  }
  if (!sound) {
    PrintLine("N2K:  NMEA 0183 preferred entry \"" + std::string(entry) +
              "\" ignored: not a sentence type and a talker, \"serial\" or "
              "\"client\"");
    return false;
  }
  rule.code.assign(code);
  // Replacing an existing rule resets its heard and fail-over state to the new rule's defaults.
  for (tRule& existing : rules_) {
    if (existing.code == code) {
      existing = rule;  // the last entry for a type holds
      return true;
    }
  }
  rules_.push_back(rule);
  return true;
}

bool tN0183Preferences::Matches(const tRule& rule, const tZEL_N0183msg& msg, tN0183source source) {
  switch (rule.kind) {
    case tKind::serial:
      return source == N0183_from_serial;
    case tKind::client:
      return source == N0183_from_client;
    case tKind::talker:
      return msg.source == rule.talker.view();
  }
  return false;
}

bool tN0183Preferences::Admit(const tZEL_N0183msg& msg, tN0183source source) {
  tRule* rule = nullptr;
  for (tRule& r : rules_) {
    // No early break: the last rule with the type's code is the one used.
    if (r.code == msg.id.view()) rule = &r;
  }
  if (rule == nullptr) return true;
  const uint64_t now = millis();
  const std::string_view preferred = rule->kind == tKind::serial   ? "serial"
                                     : rule->kind == tKind::client ? "client"
                                                                   : rule->talker.view();
  if (Matches(*rule, msg, source)) {
    if (rule->failed_over) PrintLine("N2K:  N0183 preferred " + Describe(rule->code.view(), preferred) + " is back");
    rule->failed_over = false;
    rule->heard = true;
    rule->last_heard_ms = now;
    return true;
  }
  // Until the preferred source has spoken, and after it went silent, any source
  // does.
  if (!rule->heard || now - rule->last_heard_ms >= failover_ms_) {
    if (rule->heard && !rule->failed_over) {
      PrintLine("N2K:  N0183 preferred " + Describe(rule->code.view(), preferred) + " silent for " +
                std::to_string(failover_ms_ / 1000) + " s - converting other sources");
    }
    // failed_over is set only after the source has been heard. So the "is back" line is not
    // printed when the source speaks for the first time, and the "silent" line prints once per
    // silence.
    rule->failed_over = rule->heard;
    return true;
  }
  // The preferred source is fresh, so this source's sentence is not converted.
  return false;
}
