/*
 * Stores int32 values in blocks of kGrowthStep slots whose contents are never moved as the array
 * grows, adding a block whenever the next index reaches the capacity.
 */
#include "core/clsDynamicArray.h"

namespace tunelift {
namespace {

constexpr int kBlockShift = 13;  // 8192 slots a block
constexpr std::int32_t kBlockMask = clsDynamicArray::kGrowthStep - 1;
static_assert(clsDynamicArray::kGrowthStep == 1 << kBlockShift);

}  // namespace

clsDynamicArray::clsDynamicArray() {
  values.push_back(std::make_unique_for_overwrite<std::int32_t[]>(kGrowthStep));
  capacity = kGrowthStep;
}

void clsDynamicArray::Add(std::int32_t value) {
  ++lastIndex;
  if (lastIndex == capacity) {
    values.push_back(std::make_unique_for_overwrite<std::int32_t[]>(kGrowthStep));
    capacity += kGrowthStep;
  }
  // The shift and mask pick the block and the slot: index 8193 is block 1, slot 1.
  values[static_cast<std::size_t>(lastIndex >> kBlockShift)][lastIndex & kBlockMask] = value;
}

std::int32_t clsDynamicArray::GetValue(std::int32_t index) const {
  if (index < 0 || index > lastIndex) {
    // -1 for any index outside 0 to lastIndex.
    return -1;
  }
  return values[static_cast<std::size_t>(index >> kBlockShift)][index & kBlockMask];
}

}  // namespace tunelift
