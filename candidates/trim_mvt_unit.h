#pragma once

namespace kestrel {
// Registers the candidates of author MVT, each copy in the order _a to _d.
void RegisterTrimMVTUnit();
}  // namespace kestrel
