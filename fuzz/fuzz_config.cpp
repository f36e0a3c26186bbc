// Arbitrary bytes as the configuration file. Besides not crashing, every key
// the store answers from its shared index must match a plain streaming pass
// that stops at the key, which is how a lookup is defined.
#include <libxml/xmlerror.h>
#include <libxml/xmlreader.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "core/config.h"

namespace {

struct tReaderDeleter {
  void operator()(xmlTextReader* reader) const { xmlFreeTextReader(reader); }
};
using tReader = std::unique_ptr<xmlTextReader, tReaderDeleter>;

void Quiet(void*, xmlErrorPtr) {}

// One file per process, so parallel fuzzing jobs do not share it.
struct tInputFile {
  std::string path = (std::filesystem::temp_directory_path() /
                      ("zel_fuzz_config_" + std::to_string(getpid()) + ".xml"))
                         .string();
  ~tInputFile() { std::remove(path.c_str()); }
};

std::string Text(const xmlChar* text) { return text ? reinterpret_cast<const char*>(text) : ""; }

// Walks the file node by node with the path of each, until visit returns true.
template <typename Visit>
void Walk(const std::string& file, Visit visit) {
  const tReader reader(xmlReaderForFile(file.c_str(), nullptr, 0));
  if (!reader) std::abort();
  std::array<std::string, max_xml_depth> names;
  int depth = 0;
  while (xmlTextReaderRead(reader.get()) == 1) {
    const int type = xmlTextReaderNodeType(reader.get());
    if (type == XML_READER_TYPE_ELEMENT) {
      depth = xmlTextReaderDepth(reader.get());
      if (depth < max_xml_depth) names[depth] = Text(xmlTextReaderConstName(reader.get()));
    }
    if (depth >= max_xml_depth) continue;
    std::string path = names[0];
    for (int d = 1; d <= depth; ++d) path += "/" + names[d];
    if (visit(reader.get(), type, path)) return;
  }
}

std::string StreamLookup(const std::string& file, const std::string& key) {
  std::string result = "<default>";
  Walk(file, [&](xmlTextReader* reader, int type, const std::string& path) {
    if (path != key) return false;
    if (type == XML_READER_TYPE_ELEMENT && xmlTextReaderIsEmptyElement(reader) == 1) return true;
    if (type != XML_READER_TYPE_TEXT) return false;
    result = Text(xmlTextReaderConstValue(reader));
    return true;
  });
  return result;
}

std::set<std::string> ValuePaths(const std::string& file) {
  std::set<std::string> paths;
  Walk(file, [&](xmlTextReader*, int type, const std::string& path) {
    if (type == XML_READER_TYPE_TEXT || type == XML_READER_TYPE_ELEMENT) paths.insert(path);
    return paths.size() >= 32;
  });
  return paths;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool quiet = (xmlSetStructuredErrorFunc(nullptr, Quiet), true);
  (void)quiet;
  static const tInputFile input;
  const std::string& file = input.path;
  FILE* out = std::fopen(file.c_str(), "wb");
  if (!out) return 0;
  std::fwrite(data, 1, size, out);
  std::fclose(out);
  // Rewrites can keep size and time stamps; parse every input for real.
  DropConfigurationCache();
  if (!configuration.TryLoad(file.c_str())) std::abort();

  std::set<std::string> keys = ValuePaths(file);
  keys.insert({"ZEL", "ZEL/bus/enabled", "ZEL/a/b/c/d/e/f/g/h/i", "ZEL/a/b/c/d/e/f/g/h/i/j", ""});
  for (const std::string& key : keys) {
    if (configuration.GetText(key, "<default>") != StreamLookup(file, key)) std::abort();
  }
  configuration.GetInt("ZEL/servers/RAW_TCP", 10120);
  configuration.CheckValue("ZEL/bus/enabled", "True");
  SetConfigBase("ZEL/slots/slot1");
  GetConfigValue_base("type");
  GetInt_base("interval", 1000);

  size_t items = 0;
  const auto count = [&](tXML_settings* settings) {
    if (settings->XML_settings_map.empty()) return;
    ++items;
    settings->Get("key", true);
  };
  LoadSectionConfiguration("ZEL/values", "type", 2, count);
  LoadSectionConfiguration("ZEL/actions", "name", 2, count);
  return 0;
}
