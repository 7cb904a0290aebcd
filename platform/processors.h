// The processors this process may run on, and short-lived probe threads
// pinned one to each of them.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <vector>

namespace kestrel::platform {

// Processor numbers in this process's affinity set, ascending. When the set
// cannot be read, the online processors 0 .. n-1.
std::vector<int> AllowedProcessors();

// The number of processors this process may run on (at least 1).
uint32_t ProcessorCount();

// Starts `count` threads; thread i is pinned to the i-th processor of
// AllowedProcessors() before it runs probe(i), whose result lands in slot i.
// Returns the slots once every thread has ended. Raises std::system_error
// naming what failed when a thread cannot be created or pinned, when there
// are fewer processors than slots, or when the threads have not all ended
// within `timeout`. After a failure no thread starts its probe any more;
// those that had started are waited for, the others are left to end on
// their own, touching only state they share ownership of.
std::vector<uint32_t> RunPinnedProbes(uint32_t count, std::function<uint32_t(uint32_t slot)> probe,
                                      std::chrono::milliseconds timeout);

}  // namespace kestrel::platform
