// An append-only list of signed 32-bit integers that grows by a fixed step of 8192 slots.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace tunelift {

class clsDynamicArray {
 public:
  static constexpr std::int32_t kGrowthStep = 8192;

  clsDynamicArray();

  void Add(std::int32_t value);
  // The element at `index`; -1 for an index past the last element or below 0.
  std::int32_t GetValue(std::int32_t index) const;
  // The index of the last element (one less than the number of elements); -1 when empty.
  std::int32_t GetCount() const { return lastIndex; }
  // Slots allocated: always a multiple of the growth step, at most one step above the count.
  std::int64_t Capacity() const { return capacity; }

 private:
  // The slots live in blocks of one growth step each, so growing never moves stored values
  // and costs the same at ten million elements as at ten.
  using Block = std::unique_ptr<std::int32_t[]>;

  std::vector<Block> values;
  std::int64_t capacity = 0;
  std::int32_t lastIndex = -1;
};

}  // namespace tunelift
