// The append-only integer list: GetCount is the index of the last element.
#include <gtest/gtest.h>

#include <limits>

#include "core/clsDynamicArray.h"

namespace tunelift {
namespace {

// An empty list reports a count of -1, and GetValue returns -1 for any index that holds no
// element, negative ones included. After two adds the count is 1, the index of the last element. A
// stored -1 reads back the same as a missing slot.
TEST(DynamicArrayTest, EmptyListAndOneValue) {
  clsDynamicArray list;
  EXPECT_EQ(list.GetCount(), -1);
  EXPECT_EQ(list.GetValue(0), -1);
  EXPECT_EQ(list.Capacity(), 8192);
  list.Add(-1);
  list.Add(std::numeric_limits<std::int32_t>::min());
  EXPECT_EQ(list.GetCount(), 1);
  EXPECT_EQ(list.GetValue(0), -1);
  EXPECT_EQ(list.GetValue(1), std::numeric_limits<std::int32_t>::min());
  EXPECT_EQ(list.GetValue(2), -1);
  for (std::int32_t index : {-1, -8192, std::numeric_limits<std::int32_t>::min()}) {
    EXPECT_EQ(list.GetValue(index), -1) << index;
  }
}

// Capacity starts at 8192 and grows by 8192 only when an add finds every slot full. The 8193rd add
// makes it 16384 and the 16385th makes it 24576.
TEST(DynamicArrayTest, GrowsByOneStepWhenEverySlotIsUsed) {
  clsDynamicArray list;
  // Each index gets a distinct value, from -30000 up to 84688, so any element misplaced during
  // growth fails the check.
  const auto value = [](std::int32_t i) { return i * 7 - 30000; };
  for (std::int32_t i = 0; i < 8192; ++i) {
    list.Add(value(i));
  }
  EXPECT_EQ(list.GetCount(), 8191);
  EXPECT_EQ(list.Capacity(), 8192);
  list.Add(value(8192));
  EXPECT_EQ(list.GetCount(), 8192);
  EXPECT_EQ(list.Capacity(), 16384);
  for (std::int32_t i = 8193; i < 16384; ++i) {
    list.Add(value(i));
  }
  EXPECT_EQ(list.Capacity(), 16384);
  list.Add(value(16384));
  EXPECT_EQ(list.Capacity(), 24576);
  for (std::int32_t i = 0; i <= list.GetCount(); ++i) {
    ASSERT_EQ(list.GetValue(i), value(i)) << i;
  }
  EXPECT_EQ(list.GetValue(16385), -1);
}

}  // namespace
}  // namespace tunelift
