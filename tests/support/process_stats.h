// What /proc says about a running program.
#pragma once

#include <sys/types.h>

#include <cstdint>

namespace tarn::test {

// CPU time used so far, in nanoseconds and exact (utime and stime are charged a whole scheduler
// tick at a time).
std::int64_t cpuNs(pid_t pid);
// The most resident memory the process has had, in KiB; -1 once it is gone.
long peakRssKiB(pid_t pid);
// The memory resident now, in KiB; -1 once the process is gone.
long residentKiB(pid_t pid);
// How many descriptors the process holds open.
int openDescriptors(pid_t pid);

}  // namespace tarn::test
