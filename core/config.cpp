#include "core/config.h"

#include <libxml/parser.h>
#include <libxml/xmlreader.h>
#include <sys/stat.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "core/clock.h"
#include "core/utils.h"

tZEL_config configuration;
std::string xml_file_name;
std::string base_config_path;

namespace {

// One node as the streaming reader reports it. Only element starts and text
// carry anything, but every node counts when sections are read.
struct tXmlNode {
  enum tKind : uint8_t { element, empty_element, text, other };
  tKind kind = other;
  int depth = 0;      // element kinds only
  std::string value;  // element name or text
};

using tNodeList = std::vector<tXmlNode>;

struct tReaderDeleter {
  void operator()(xmlTextReader* reader) const { xmlFreeTextReader(reader); }
};
using tReader = std::unique_ptr<xmlTextReader, tReaderDeleter>;

std::atomic<uint64_t> file_reads{0};

std::string AsString(const xmlChar* text) { return text ? reinterpret_cast<const char*>(text) : ""; }

tXmlNode ReadNode(xmlTextReader* reader) {
  switch (xmlTextReaderNodeType(reader)) {
    case XML_READER_TYPE_ELEMENT: {
      const int depth = xmlTextReaderDepth(reader);
      if (depth < 0) break;
      const bool empty = xmlTextReaderIsEmptyElement(reader) == 1;
      return {empty ? tXmlNode::empty_element : tXmlNode::element, depth,
              AsString(xmlTextReaderConstName(reader))};
    }
    case XML_READER_TYPE_TEXT:
      return {tXmlNode::text, 0, AsString(xmlTextReaderConstValue(reader))};
    default:
      break;
  }
  return {};
}

// nullopt when the file cannot be opened. A parse error ends the list where
// the reader stopped, as it would end a lookup.
std::optional<tNodeList> ReadNodes(const std::string& file) {
  static std::once_flag parser_ready;
  std::call_once(parser_ready, xmlInitParser);  // libxml2 wants this before threads share it
  const tReader reader(xmlReaderForFile(file.c_str(), nullptr, 0));
  if (!reader) return std::nullopt;
  ++file_reads;
  tNodeList nodes;
  while (xmlTextReaderRead(reader.get()) == 1) nodes.push_back(ReadNode(reader.get()));
  return nodes;
}

// Element names by depth as lookups follow them. Only element starts move the
// current depth, so text after a closing tag is taken as the closed child's.
// Deeper than max_xml_depth there is no path: such nodes never match.
class tPathTracker {
 public:
  void Follow(const tXmlNode& node) {
    if (node.kind != tXmlNode::element && node.kind != tXmlNode::empty_element) return;
    depth_ = node.depth;
    if (Tracked()) names_[depth_] = node.value;
  }
  int Depth() const { return depth_; }
  bool Tracked() const { return depth_ < max_xml_depth; }
  std::string_view Name(int depth) const { return names_[depth]; }

  // The names at depths from..to joined by '/'; both depths tracked.
  std::string Join(int from, int to) const {
    std::string joined;
    for (int depth = from; depth <= to; ++depth) {
      if (depth > from) joined += '/';
      joined += names_[depth];
    }
    return joined;
  }

  // Join(from, to) == text, without building the string.
  bool JoinEquals(int from, int to, std::string_view text) const {
    for (int depth = from; depth <= to; ++depth) {
      if (depth > from) {
        if (!text.starts_with('/')) return false;
        text.remove_prefix(1);
      }
      if (!text.starts_with(names_[depth])) return false;
      text.remove_prefix(names_[depth].size());
    }
    return text.empty();
  }

 private:
  std::array<std::string_view, max_xml_depth> names_{};  // into the node list
  int depth_ = 0;
};

// One reading of the file. Immutable once built, so threads share it freely.
class tConfigSnapshot {
 public:
  explicit tConfigSnapshot(tNodeList nodes) : nodes_(std::move(nodes)) {
    tPathTracker tracker;
    for (const tXmlNode& node : nodes_) {
      tracker.Follow(node);
      const bool answers = node.kind == tXmlNode::text || node.kind == tXmlNode::empty_element;
      if (answers && tracker.Tracked()) first_.try_emplace(tracker.Join(0, tracker.Depth()), &node);
    }
  }
  tConfigSnapshot(const tConfigSnapshot&) = delete;
  tConfigSnapshot& operator=(const tConfigSnapshot&) = delete;

  // The key's text; nullopt when absent or when an empty element came first.
  std::optional<std::string_view> Find(std::string_view key) const {
    const auto found = first_.find(key);
    if (found == first_.end() || found->second->kind != tXmlNode::text) return std::nullopt;
    return found->second->value;
  }

  const tNodeList& Nodes() const { return nodes_; }

 private:
  tNodeList nodes_;
  // Per path, the node a lookup reading from the top would stop at.
  std::map<std::string, const tXmlNode*, std::less<>> first_;
};

int64_t Nanoseconds(const timespec& time) { return int64_t{time.tv_sec} * 1'000'000'000 + time.tv_nsec; }

struct tFileStamp {
  dev_t device;
  ino_t inode;
  off_t size;
  int64_t modified_ns;
  int64_t changed_ns;
  bool operator==(const tFileStamp&) const = default;
};

std::optional<tFileStamp> StampOf(const std::string& file) {
  struct stat info {};
  if (stat(file.c_str(), &info) != 0) return std::nullopt;
  return tFileStamp{info.st_dev, info.st_ino, info.st_size, Nanoseconds(info.st_mtim), Nanoseconds(info.st_ctim)};
}

// A rewrite within the same time stamp step as the one we read would keep the
// stamp, so only a stamp that is clearly in the past is trusted. File systems
// step their time stamps by up to 2 s (FAT); on ext4 it is one clock tick.
constexpr std::chrono::seconds settle_time{2};

bool Settled(const tFileStamp& stamp) {
  const int64_t now_ns =
      std::chrono::duration_cast<std::chrono::nanoseconds>(zel::SystemNow().time_since_epoch()).count();
  const int64_t settle_ns = std::chrono::nanoseconds(settle_time).count();
  const auto recent = [&](int64_t time_ns) { return std::llabs(now_ns - time_ns) <= settle_ns; };
  return !recent(stamp.modified_ns) && !recent(stamp.changed_ns);
}

struct tSharedParse {
  std::mutex lock;
  std::string file;
  tFileStamp stamp{};
  std::shared_ptr<const tConfigSnapshot> snapshot;
};
tSharedParse shared_parse;

// The file as it is now: the shared parse while its stamp is unchanged,
// otherwise a fresh one (shared when the file held still while being read).
std::shared_ptr<const tConfigSnapshot> Snapshot(const std::string& file) {
  const std::optional<tFileStamp> before = StampOf(file);
  if (before) {
    const std::lock_guard guard(shared_parse.lock);
    if (shared_parse.snapshot && shared_parse.file == file && shared_parse.stamp == *before) {
      return shared_parse.snapshot;
    }
  }
  std::optional<tNodeList> nodes = ReadNodes(file);
  if (!nodes) return nullptr;
  auto fresh = std::make_shared<const tConfigSnapshot>(std::move(*nodes));
  if (before && StampOf(file) == before && Settled(*before)) {
    const std::lock_guard guard(shared_parse.lock);
    shared_parse.file = file;
    shared_parse.stamp = *before;
    shared_parse.snapshot = fresh;
  }
  return fresh;
}

std::shared_ptr<const tConfigSnapshot> OpenConfiguration() {
  const std::string file = xml_file_name;
  auto snapshot = Snapshot(file);
  if (!snapshot) std::fprintf(stderr, "Unable to open %s\n", file.c_str());
  return snapshot;
}

}  // namespace

void tZEL_config::Load(const char* filename) {
  if (TryLoad(filename)) return;
  std::fputs("Unable to open configuration file - terminating program\n", stderr);
  std::fflush(nullptr);
  // Not exit(): static destructors would wait for the command port's threads.
  std::_Exit(99);
}

bool tZEL_config::TryLoad(const char* filename) {
  xml_file_name = filename ? filename : "";
  return GetValue("ZEL").has_value();
}

std::optional<std::string> tZEL_config::GetValue(std::string_view key, std::string_view default_value) const {
  const auto snapshot = OpenConfiguration();
  if (!snapshot) return std::nullopt;
  return std::string(snapshot->Find(key).value_or(default_value));
}

std::string tZEL_config::GetText(std::string_view key, std::string_view default_value) const {
  return GetValue(key, default_value).value_or(std::string(default_value));
}

bool tZEL_config::CheckValue(std::string_view key, std::string_view value) const { return GetText(key) == value; }

int tZEL_config::GetInt(std::string_view key, int default_value) const {
  const std::string text = GetText(key);
  return text.empty() ? default_value : Safe_stoi(text);
}

void SetConfigBase(std::string basepath) { base_config_path = std::move(basepath) + "/"; }

std::string GetConfigValue_base(std::string_view name) {
  return configuration.GetText(base_config_path + std::string(name));
}

int GetInt_base(std::string_view name, int default_value) {
  return configuration.GetInt(base_config_path + std::string(name), default_value);
}

void tXML_settings::Set(std::string name, std::string value) {
  if (!name.empty()) XML_settings_map[std::move(name)] = std::move(value);
}

std::string tXML_settings::Get(const std::string& name, bool is_required) {
  const auto found = XML_settings_map.find(name);
  if (found != XML_settings_map.end()) return found->second;
  if (is_required) {
    required_value_missing = true;
    missing_name = name;
  }
  return {};
}

bool tXML_settings::OK() const {
  if (!required_value_missing) return true;
  std::printf("N2K:  Required configuration setting is missing:  %s\n", missing_name.c_str());
  std::fflush(stdout);
  return false;
}

void tXML_settings::Clear() {
  XML_settings_map.clear();
  required_value_missing = false;
  missing_name.clear();
}

bool LoadSectionConfiguration(std::string_view path, std::string_view subpath, int top_level_depth,
                              const std::function<void(tXML_settings*)>& callback) {
  const auto snapshot = OpenConfiguration();
  if (!snapshot) return false;
  tXML_settings settings;
  tPathTracker tracker;
  for (const tXmlNode& node : snapshot->Nodes()) {
    tracker.Follow(node);
    const int depth = tracker.Depth();
    if (depth < 1 || !tracker.JoinEquals(0, 1, path)) continue;
    if (depth == top_level_depth) {
      callback(&settings);
      settings.Clear();
    }
    if (node.kind != tXmlNode::text || !tracker.Tracked()) continue;
    // Items are named by their own element, found through the subpath leaf.
    if (depth > 2 && tracker.JoinEquals(3, depth, subpath)) settings.Set("key", std::string(tracker.Name(2)));
    settings.Set(std::string(tracker.Name(depth)), node.value);
  }
  callback(&settings);
  return true;
}

bool WalkConfiguration(const std::function<void(const tConfigNodeView&)>& visit) {
  class tView : public tConfigNodeView {
   public:
    bool IsText() const override { return node->kind == tXmlNode::text; }
    std::string_view Text() const override { return node->value; }
    bool PathIs(std::string_view path) const override {
      return tracker.Tracked() && tracker.JoinEquals(0, tracker.Depth(), path);
    }
    tPathTracker tracker;
    const tXmlNode* node = nullptr;
  };
  const auto snapshot = OpenConfiguration();
  if (!snapshot) return false;
  tView view;
  for (const tXmlNode& node : snapshot->Nodes()) {
    view.tracker.Follow(node);
    view.node = &node;
    visit(view);
  }
  return true;
}

void DropConfigurationCache() {
  const std::lock_guard guard(shared_parse.lock);
  shared_parse.snapshot.reset();
  shared_parse.file.clear();
}

void ResetConfigurationStore() {
  DropConfigurationCache();
  xml_file_name.clear();
  base_config_path.clear();
  configuration = tZEL_config{};
  file_reads = 0;
}

uint64_t ConfigurationFileReads() { return file_reads; }
