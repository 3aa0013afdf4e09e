// The tags of an FLV file, read back plainly (each tag after the one before, no damage
// handling): their type, timestamp and body.
#pragma once

#include <cstdint>
#include <vector>

#include "tests/support/FlvBuilder.h"

namespace tunelift::testing {

struct FlvTag {
  int type = 0;
  std::int32_t timestamp = 0;
  Bytes body;
};

// The tags of a whole FLV file, in file order.
std::vector<FlvTag> ReadFlvTags(const Bytes& flv);

}  // namespace tunelift::testing
