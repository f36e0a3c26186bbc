#pragma once
// The configuration store. Values of the XML configuration file are addressed
// by slash paths of element names from the root ("ZEL/bus/enabled"); the value
// is the first text node of the first element on that path. Attributes are
// never read and the file is never written.
//
// Every lookup sees the file as it is on disk now. One parsed copy is shared
// while the file's identity, size and time stamps stay the same, so start-up's
// thousands of lookups cost one parse. All lookups are thread-safe;
// base_config_path and xml_file_name are not locked (set them on the main
// thread before other threads look up).

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Element names are followed for depths 0..9, so keys have at most 10 parts;
// anything nested deeper is never a value.
constexpr int max_xml_depth = 10;

class tZEL_config {
 public:
  std::string base;  // not used by the lookups

  // Remembers the path in xml_file_name and reads it once. An unreadable file
  // ends the process with status 99.
  void Load(const char* filename);
  // As Load, but answers false instead of ending the process.
  bool TryLoad(const char* filename);

  // The key's text; default_value when the key is absent or its element is
  // written empty (<x/>). nullopt when the file cannot be opened (after an
  // "Unable to open <path>" line on standard error).
  std::optional<std::string> GetValue(std::string_view key, std::string_view default_value = "") const;
  // GetValue with an unreadable file answering default_value too.
  std::string GetText(std::string_view key, std::string_view default_value = "") const;
  // Exact, case-sensitive comparison of the key's text ("True", "Enable").
  bool CheckValue(std::string_view key, std::string_view value) const;
  // default_value for empty text, otherwise the leading number (0 if none).
  int GetInt(std::string_view key, int default_value) const;

  // ---- NMEA 0183 conversion pairs, in file order ----
  struct tN0183Entry {
    long PGN = 0;
    std::string formatter;  // three characters
    bool operator==(const tN0183Entry&) const = default;
  };
  std::vector<tN0183Entry> N0183_in;   // "ZEL/n0183/in" "RMC129025": every RMC makes a 129025
  std::vector<tN0183Entry> N0183_out;  // "ZEL/n0183/out" "129025GLL": every 129025 makes a GLL
  // "ZEL/n0183/preferred" "RMC GP": the source whose sentences of a type
  // are converted while it speaks (checked by the NMEA 0183 gateway).
  std::vector<std::string> N0183_preferred;
  // Told of each PGN an entry sends (in, transmit true) or takes (out), so
  // the node's PGN lists announce them; unset, nobody is told.
  std::function<void(long pgn, bool transmit)> AnnounceN0183PGN;

  // The lists (pairs and preferred sources) afresh from the file. False, after "Unable to open <path>"
  // on standard error, when the file cannot be read.
  bool Load0183Configuration();
  // One entry each; an entry that is not three characters and a decimal PGN
  // (1-131071) is refused with a console line and false.
  bool Add_N0183_in(std::string_view text);
  bool Add_N0183_out(std::string_view text);
};

extern tZEL_config configuration;
extern std::string xml_file_name;     // as given to Load
extern std::string base_config_path;  // "" or a key followed by "/"

// Relative lookups for objects reading a block of keys under one parent. The
// base is one shared global: set it and read, on the main thread only.
void SetConfigBase(std::string basepath);
std::string GetConfigValue_base(std::string_view name);
int GetInt_base(std::string_view name, int default_value);

// The settings of one configurable object, element name -> text.
class tXML_settings {
 public:
  std::map<std::string, std::string> XML_settings_map;
  bool required_value_missing = false;
  std::string missing_name;  // the last required name asked for and absent

  void Set(std::string name, std::string value);  // empty names are ignored
  std::string Get(const std::string& name, bool is_required);
  // False, after printing the missing name, when a required name was absent.
  bool OK() const;
  void Clear();
};

// Hands the items of one section (the elements at top_level_depth under
// path, which names depths 0 and 1) to callback one at a time, each as a map
// of its text leaves by their last element name, plus "key" = the item's
// element name when a leaf's path below the item equals subpath. callback also
// gets empty maps (before and between items) and must ignore them; it may look
// up other keys. False only when the file cannot be opened.
// One node of the file as a walk meets it: what it is and the element path
// it sits on (the path of the last element started, as lookups see it).
class tConfigNodeView {
 public:
  virtual ~tConfigNodeView() = default;
  virtual bool IsText() const = 0;
  virtual std::string_view Text() const = 0;  // text nodes
  // The slash-joined path from the root equals path; never for nodes deeper than max_xml_depth.
  virtual bool PathIs(std::string_view path) const = 0;
};

// Hands every node of the file, in document order, to visit. For readers
// with their own rules over a section (the filter rules). False, after the
// "Unable to open" line, when the file cannot be opened.
bool WalkConfiguration(const std::function<void(const tConfigNodeView&)>& visit);

bool LoadSectionConfiguration(std::string_view path, std::string_view subpath, int top_level_depth,
                              const std::function<void(tXML_settings*)>& callback);

// Tests and fuzzing: forget the file name, base path and shared parse; or
// only the shared parse, so the next lookup reads the file.
void ResetConfigurationStore();
void DropConfigurationCache();
// Number of times the file has been parsed since the last reset.
uint64_t ConfigurationFileReads();
