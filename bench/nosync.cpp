// A preloaded library for the benchmark alone: syncfs() returns at once without writing anything
// to the disk, so that an archive run can be timed without the cost of making its outputs
// durable (LD_PRELOAD=libtunelift-bench-nosync.so tunelift-extract -o ...). Never for real use:
// a run under it promises durability that it does not have.
#include <unistd.h>

extern "C" int syncfs(int /*fd*/) {
  return 0;
}
