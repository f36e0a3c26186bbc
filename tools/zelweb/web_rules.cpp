#include "web_rules.h"

#include <Poco/Net/IPAddress.h>

#include <array>
#include <fstream>

namespace {

std::string_view Trim(std::string_view text) {
  const size_t begin = text.find_first_not_of(" \t\r");
  if (begin == std::string_view::npos) return {};
  return text.substr(begin, text.find_last_not_of(" \t\r") + 1 - begin);
}

struct tReportName {
  std::string_view name;
  tReportRequest request;
};

constexpr std::array<tReportName, 12> Reports{{
    {"devices/0", {"DEVICES", "0"}},
    {"devices/1", {"DEVICES", "1"}},
    {"pgns/0", {"PGNS", "0"}},
    {"pgns/1", {"PGNS", "1"}},
    {"stats", {"STATS", ""}},
    {"n0183/in", {"N0183", "IS"}},
    {"n0183/out", {"N0183", "OS"}},
    {"slots", {"SLOTS", ""}},
    {"onenet", {"ONENET", "G"}},
    {"j1939", {"J1939", "0"}},
    {"j1939/1", {"J1939", "11"}},
    {"j1939/2", {"J1939", "12"}},
}};

}  // namespace

bool IsLoopbackBind(std::string_view bind) {
  if (bind == "localhost") return true;
  // Strict: the parser forgives blanks, and what is forgiven here must not be read otherwise when binding.
  if (bind.find_first_of(" \t\r\n") != std::string_view::npos) return false;
  Poco::Net::IPAddress address;
  return Poco::Net::IPAddress::tryParse(std::string(bind), address) && address.isLoopback();
}

std::optional<std::string> ReadPassword(const std::string& path, std::string& error) {
  std::ifstream in(path);
  if (!in) {
    error = "cannot read " + path;
    return std::nullopt;
  }
  std::optional<std::string> password;
  for (std::string line; std::getline(in, line);) {
    const std::string_view text = Trim(line);
    if (text.empty() || text.front() == '#') continue;
    const size_t equals = text.find('=');
    if (equals != std::string_view::npos && Trim(text.substr(0, equals)) == "password") {
      password = std::string(Trim(text.substr(equals + 1)));
    }
  }
  if (!password || password->empty()) {
    error = path + " sets no password (a line \"password = ...\")";
    return std::nullopt;
  }
  return password;
}

bool Authorised(const std::string& password, const std::optional<std::string>& given) {
  if (password.empty()) return true;
  if (!given || given->size() != password.size()) return false;
  unsigned char difference = 0;  // the same time for every wrong guess of this length
  for (size_t i = 0; i < password.size(); ++i) difference |= static_cast<unsigned char>((*given)[i] ^ password[i]);
  return difference == 0;
}

std::optional<tReportRequest> ReportFor(std::string_view name) {
  for (const tReportName& report : Reports) {
    if (report.name == name) return report.request;
  }
  return std::nullopt;
}

nlohmann::json ReportJson(const std::optional<tInterprocessReply>& reply) {
  if (!reply) return {{"available", false}, {"reason", "the gateway did not answer"}};
  if (!reply->ack) return {{"available", false}, {"reason", "not available"}};
  nlohmann::json documents = nlohmann::json::array();
  nlohmann::json pairs = nlohmann::json::array();
  for (const tReplyItem& item : reply->items) {
    if (item.kind == tReplyItem::tKind::Pair) {
      pairs.push_back({item.key, item.value});
      continue;
    }
    auto document = nlohmann::json::parse(item.value, nullptr, false);
    // A document that is not JSON still reaches the page, as its text.
    documents.push_back(document.is_discarded() ? nlohmann::json(item.value) : std::move(document));
  }
  return {{"available", true}, {"documents", std::move(documents)}, {"pairs", std::move(pairs)}};
}
