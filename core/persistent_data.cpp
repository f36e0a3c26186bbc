/*
 * Keeps a process-wide table of typed values, each keyed by type, source and key. It writes the
 * table out as a JSON array for the front end and merges a returned array back in.
 * Get_Persistent_Data_Item finds an item by linear search or appends a new one of the matching
 * type. Items are held by unique_ptr in a list, so references to them stay valid as the table
 * grows. Set_Persistent_JSON parses without exceptions, skips malformed elements and caps the
 * items it creates at Max_Items. It raises returned_count on each item whose value it sets.
 */
#include "core/persistent_data.h"

#include <limits>

tpersistent_data persistent_data;

void tpersistent_data_item::GetJSON(nlohmann::json& item) const {
  item["source"] = pdata_source;
  item["key"] = pdata_key;
  // The type goes out as a plain number so that Set_Persistent_JSON can read it back through
  // ReadUnsigned32.
  item["type"] = static_cast<unsigned>(pdata_type);
}

void tpersistent_int_item::GetJSON(nlohmann::json& item) const {
  tpersistent_data_item::GetJSON(item);
  item["value"] = value;
}

bool tpersistent_int_item::SetFromJSON(const nlohmann::json& json) {
  if (!json.is_number()) return false;
  const double number = json.get<double>();
  // The range is checked on the double before any cast, so 3e9 is refused rather than converted.
  if (number < std::numeric_limits<int32_t>::min() || number > std::numeric_limits<int32_t>::max()) return false;
  // An integer is read as int64_t to keep its exact value; a fractional number such as 2.7 is
  // truncated toward zero, to 2.
  value = json.is_number_integer() ? static_cast<int32_t>(json.get<int64_t>()) : static_cast<int32_t>(number);
  return true;
}

void tpersistent_bool_item::GetJSON(nlohmann::json& item) const {
  tpersistent_data_item::GetJSON(item);
  item["value"] = value;
}

bool tpersistent_bool_item::SetFromJSON(const nlohmann::json& json) {
  if (json.is_boolean()) {
    value = json.get<bool>();
  } else if (json.is_number()) {
    // Any non-zero number counts as true: 0.5 gives true, 0 gives false.
    value = json.get<double>() != 0;
  } else {
    return false;
  }
  return true;
}

void tpersistent_double_item::GetJSON(nlohmann::json& item) const {
  tpersistent_data_item::GetJSON(item);
  item["value"] = value;
}

bool tpersistent_double_item::SetFromJSON(const nlohmann::json& json) {
  if (!json.is_number()) return false;
  value = json.get<double>();
  return true;
}

tpersistent_data_item* tpersistent_data::FindItem(tpersistent_data_type pdtype, uint32_t source, uint32_t key) {
  for (auto& item : pdata_list) {
    // All three fields must match, so the same source and key under two types are two separate
    // items.
    if (item->pdata_type == pdtype && item->pdata_source == source && item->pdata_key == key) return item.get();
  }
  return nullptr;
}

tpersistent_data_item& tpersistent_data::Get_Persistent_Data_Item(tpersistent_data_type pdtype, uint32_t source,
                                                                  uint32_t key) {
  // An existing item is returned as it is; only a miss appends a new item, which then sits at the
  // back of the list.
  if (tpersistent_data_item* item = FindItem(pdtype, source, key)) return *item;
  switch (pdtype) {
    case pdata_int:
      pdata_list.push_back(std::make_unique<tpersistent_int_item>(source, key));
      break;
    case pdata_bool:
      pdata_list.push_back(std::make_unique<tpersistent_bool_item>(source, key));
      break;
    case pdata_double:
      pdata_list.push_back(std::make_unique<tpersistent_double_item>(source, key));
      break;
  }
  return *pdata_list.back();
}

tpersistent_double_item& tpersistent_data::DoubleItem(uint32_t source, uint32_t key) {
  // The cast holds because FindItem matches on type and a pdata_double miss always creates a
  // tpersistent_double_item.
  return static_cast<tpersistent_double_item&>(Get_Persistent_Data_Item(pdata_double, source, key));
}

const nlohmann::json& tpersistent_data::Get_Persistent_JSON() {
  // Pushing onto a null JSON value turns it into an array, so an empty table yields null rather
  // than [].
  persistent_JSON = nullptr;
  for (const auto& item : pdata_list) {
    nlohmann::json element = nlohmann::json::object();
    item->GetJSON(element);
    persistent_JSON.push_back(std::move(element));
  }
  return persistent_JSON;
}

namespace {

// Accepts only an integer member in 0..UINT32_MAX; -1, 4294967296 and 2.5 are all refused.
bool ReadUnsigned32(const nlohmann::json& element, const char* name, uint32_t& out) {
  const auto it = element.find(name);
  if (it == element.end() || !it->is_number_integer()) return false;
  const int64_t number = it->get<int64_t>();
  if (number < 0 || number > std::numeric_limits<uint32_t>::max()) return false;
  out = static_cast<uint32_t>(number);
  return true;
}

}  // namespace

tpersistent_data::tReturned tpersistent_data::Set_Persistent_JSON(std::string_view text) {
  tReturned returned;
  // With exceptions off, bad text gives a discarded value instead of throwing.
  const nlohmann::json document = nlohmann::json::parse(text, nullptr, false);
  if (document.is_discarded() || !document.is_array()) return returned;
  returned.is_array = true;
  for (const auto& element : document) {
    if (!element.is_object()) continue;
    uint32_t type = 0, source = 0, key = 0;
    // Types above pdata_double are dropped here, so Get_Persistent_Data_Item only ever sees 0, 1
    // or 2.
    if (!ReadUnsigned32(element, "type", type) || type > pdata_double) continue;
    if (!ReadUnsigned32(element, "source", source) || !ReadUnsigned32(element, "key", key)) continue;
    const auto value = element.find("value");
    if (value == element.end()) continue;
    const auto pdtype = static_cast<tpersistent_data_type>(type);
    // The limit only stops new items; elements for items that already exist still apply when the
    // table is full.
    if (pdata_list.size() >= Max_Items && FindItem(pdtype, source, key) == nullptr) {
      ++returned.refused;
      continue;
    }
    tpersistent_data_item& item = Get_Persistent_Data_Item(pdtype, source, key);
    // A value of the wrong type still leaves the newly made item in the table, but the item is not
    // counted.
    if (item.SetFromJSON(*value)) ++item.returned_count;
  }
  return returned;
}

void tpersistent_data::Reset() {
  synchronized = false;
  // Every reference handed out earlier dangles after this.
  pdata_list.clear();
  persistent_JSON = nullptr;
}
