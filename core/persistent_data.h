#pragma once
// Values that must survive a restart of the gateway (today the trip fuel
// volume of each fuel-flow function). The gateway keeps them only in memory;
// the front end stores the table and hands it back after a restart.
//
// Items live for the whole process: a reference returned by
// Get_Persistent_Data_Item stays valid and its owner reads and writes `value`
// directly. All access belongs to the service-loop thread once it runs.

#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <string_view>

#include <nlohmann/json.hpp>

enum tpersistent_data_type : uint8_t { pdata_int = 0, pdata_bool = 1, pdata_double = 2 };

class tpersistent_data_item {
 public:
  tpersistent_data_item(tpersistent_data_type type, uint32_t source, uint32_t key)
      : pdata_type(type), pdata_source(source), pdata_key(key) {}
  virtual ~tpersistent_data_item() = default;
  virtual void GetJSON(nlohmann::json& item) const;
  // Takes the value from a saved element; false when it holds no value of this type.
  virtual bool SetFromJSON(const nlohmann::json& value) = 0;

  const tpersistent_data_type pdata_type;
  const uint32_t pdata_source;
  const uint32_t pdata_key;
  // Counts the returned documents that set the value: an owner that has
  // counted since start-up sees its value replaced and can merge.
  uint32_t returned_count = 0;
};

class tpersistent_int_item : public tpersistent_data_item {
 public:
  tpersistent_int_item(uint32_t source, uint32_t key) : tpersistent_data_item(pdata_int, source, key) {}
  void GetJSON(nlohmann::json& item) const override;
  bool SetFromJSON(const nlohmann::json& value) override;
  int32_t value = 0;
};

class tpersistent_bool_item : public tpersistent_data_item {
 public:
  tpersistent_bool_item(uint32_t source, uint32_t key) : tpersistent_data_item(pdata_bool, source, key) {}
  void GetJSON(nlohmann::json& item) const override;
  bool SetFromJSON(const nlohmann::json& value) override;
  bool value = false;
};

class tpersistent_double_item : public tpersistent_data_item {
 public:
  tpersistent_double_item(uint32_t source, uint32_t key) : tpersistent_data_item(pdata_double, source, key) {}
  void GetJSON(nlohmann::json& item) const override;
  bool SetFromJSON(const nlohmann::json& value) override;
  double value = 0.0;
};

class tpersistent_data {
 public:
  // Items made from returned documents stop here: the front end may push any
  // number of documents before it synchronises. The gateway's own functions
  // always get their item, past the limit too.
  static constexpr size_t Max_Items = 256;

  struct tReturned {
    bool is_array = false;  // false: not a JSON array, and no item changed
    size_t refused = 0;     // elements that would have made an item past Max_Items
  };

  bool synchronized = false;

  tpersistent_data_item& Get_Persistent_Data_Item(tpersistent_data_type pdtype, uint32_t source, uint32_t key);
  tpersistent_double_item& DoubleItem(uint32_t source, uint32_t key);
  const nlohmann::json& Get_Persistent_JSON();
  // Elements without a known type or a usable value are skipped; those that
  // find no room are counted in refused, the others still apply.
  tReturned Set_Persistent_JSON(std::string_view text);
  void Reset();  // empty table, not synchronised (tests)

 private:
  tpersistent_data_item* FindItem(tpersistent_data_type pdtype, uint32_t source, uint32_t key);

  std::list<std::unique_ptr<tpersistent_data_item>> pdata_list;
  nlohmann::json persistent_JSON;
};

extern tpersistent_data persistent_data;
