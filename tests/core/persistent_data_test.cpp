/*
 * Checks tpersistent_data, a store of typed items found by type, source and key together. Items
 * are made on first request and keep their creation order. Get_Persistent_JSON exports them as an
 * array, and Set_Persistent_JSON loads such an array back into the same items. Loading reports
 * whether the text was an array and how many elements it refused. Loading makes new items only up
 * to tpersistent_data::Max_Items in all, while an item asked for directly is made even past that
 * limit.
 */
#include "core/persistent_data.h"

#include <gtest/gtest.h>

namespace {
struct PersistentData : testing::Test {
  tpersistent_data data;
};
}  // namespace

TEST_F(PersistentData, ExportsItemsInCreationOrder) {
  // A store with no items exports JSON null, not an empty array.
  EXPECT_TRUE(data.Get_Persistent_JSON().is_null());
  data.DoubleItem(65287, 3).value = 12.5;
  static_cast<tpersistent_bool_item&>(data.Get_Persistent_Data_Item(pdata_bool, 7, 1)).value = true;
  // Export follows creation order, not source or key: the double item made first comes first
  // although its source is higher. Keys inside each element come out alphabetically, as
  // nlohmann::json orders object keys; type is 0, 1 or 2 for int, bool and double.
  EXPECT_EQ(data.Get_Persistent_JSON().dump(),
            R"([{"key":3,"source":65287,"type":2,"value":12.5},{"key":1,"source":7,"type":1,"value":true}])");
}

TEST_F(PersistentData, SameTripleIsSameItem) {
  auto& first = data.Get_Persistent_Data_Item(pdata_int, 1, 2);
  // The same source and key under another type is a second, separate item.
  EXPECT_EQ(&first, &data.Get_Persistent_Data_Item(pdata_int, 1, 2));
  EXPECT_NE(&first, &data.Get_Persistent_Data_Item(pdata_double, 1, 2));
}

TEST_F(PersistentData, ReturnedValuesAreFoundByTheirOwnerLater) {
  // The order of fields inside an element does not matter for loading.
  ASSERT_TRUE(data.Set_Persistent_JSON(
      R"([{"source":65287,"key":3,"value":12.5,"type":2},{"source":9,"key":1,"value":-4,"type":0},
          {"source":9,"key":2,"value":true,"type":1}])").is_array);
  EXPECT_DOUBLE_EQ(data.DoubleItem(65287, 3).value, 12.5);
  EXPECT_EQ(static_cast<tpersistent_int_item&>(data.Get_Persistent_Data_Item(pdata_int, 9, 1)).value, -4);
  EXPECT_TRUE(static_cast<tpersistent_bool_item&>(data.Get_Persistent_Data_Item(pdata_bool, 9, 2)).value);
}

TEST_F(PersistentData, BadDocumentsChangeNothing) {
  data.DoubleItem(1, 1).value = 5;
  // None of these texts is a JSON array, so nothing is loaded and the double item keeps 5
  // throughout.
  for (const char* text : {"", "{", "[1,2", "{\"source\":1}", "\"text\""}) {
    EXPECT_FALSE(data.Set_Persistent_JSON(text).is_array) << text;
  }
  // Elements with an unknown type or unusable fields are skipped.
  EXPECT_TRUE(data.Set_Persistent_JSON(
      R"([{"source":1,"key":1,"value":9,"type":3},{"source":1,"key":1,"value":"x","type":2},
          {"source":-1,"key":1,"value":9,"type":2},{"source":1,"key":1,"type":2},7,null,
          {"source":1,"key":1,"value":1e12,"type":0}])").is_array);
  // Every element aimed at (1,1) is unusable: type 3 is unknown, a string is no double, source -1
  // and a value-less element are skipped, and 7 and null are not objects.
  EXPECT_DOUBLE_EQ(data.DoubleItem(1, 1).value, 5);
  // 1e12 is beyond an int item, so the int item made by this lookup holds its default 0.
  EXPECT_EQ(static_cast<tpersistent_int_item&>(data.Get_Persistent_Data_Item(pdata_int, 1, 1)).value, 0);
}

// The front end may push as often as it likes before it synchronises: only
// so many items are ever made from what it sends.
TEST_F(PersistentData, ReturnedDocumentsMakeAtMostMaxItems) {
  constexpr size_t max = tpersistent_data::Max_Items;
  data.DoubleItem(65287, 1).value = 1;
  nlohmann::json document = nlohmann::json::array();
  for (uint32_t key = 0; key < 300; ++key) document.push_back({{"source", 9}, {"key", key}, {"value", 1}, {"type", 0}});
  document.push_back({{"source", 65287}, {"key", 1}, {"value", 7.5}, {"type", 2}});
  for (int push = 0; push < 3; ++push) {
    const auto returned = data.Set_Persistent_JSON(document.dump());
    EXPECT_TRUE(returned.is_array);
    // One item exists already, so only max - 1 of the 300 new int items are made and the rest are
    // refused. Each push gives the same count, because items made by the first push are found
    // again rather than made.
    EXPECT_EQ(returned.refused, 300 - (max - 1)) << "push " << push;
    EXPECT_EQ(data.Get_Persistent_JSON().size(), max) << "push " << push;
  }
  // Items already there still take their values, past the limit.
  EXPECT_DOUBLE_EQ(data.DoubleItem(65287, 1).value, 7.5);
  // The gateway's own functions always get their item.
  data.DoubleItem(65287, 2).value = 2;
  // An item asked for directly is made past the limit, so the count reaches max + 1.
  EXPECT_EQ(data.Get_Persistent_JSON().size(), max + 1);
}
