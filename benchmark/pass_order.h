// The order in which one pass of Benchmark All measures the candidates: the
// list order, or a random one, so that a slow stretch of the machine falls
// on scattered candidates instead of neighbours in the list.
#pragma once

#include <cstdint>
#include <vector>

namespace kestrel {

// A permutation of 0 .. count-1 that depends only on seed and pass. It uses
// a generator of its own: the program's random sequence, which the
// workloads and the suite share, is not moved.
std::vector<int> InterleavedOrder(int count, uint32_t seed, int pass);

}  // namespace kestrel
