// The processors a run counts on are those it may run on: a mask of one (as `taskset -c 0`
// gives) counts one, so the batch front end keeps its MP4 muxer inline and one job at a time.
#include <gtest/gtest.h>
#include <sched.h>

#include "platform/Processors.h"

namespace tunelift::testing {
namespace {

TEST(ProcessorsTest, TheAffinityMaskIsWhatCounts) {
  cpu_set_t all;
  ASSERT_EQ(::sched_getaffinity(0, sizeof all, &all), 0);
  EXPECT_EQ(platform::UsableProcessors(), static_cast<unsigned>(CPU_COUNT(&all)));

  int first = 0;
  while (!CPU_ISSET(first, &all)) {
    ++first;
  }
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(first, &one);
  ASSERT_EQ(::sched_setaffinity(0, sizeof one, &one), 0);
  EXPECT_EQ(platform::UsableProcessors(), 1u);
  ASSERT_EQ(::sched_setaffinity(0, sizeof all, &all), 0);
}

}  // namespace
}  // namespace tunelift::testing
