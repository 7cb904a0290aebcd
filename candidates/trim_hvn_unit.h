#pragma once

namespace kestrel {
// Registers the candidates of author HVN, each copy in the order _a to _d.
void RegisterTrimHVNUnit();
}  // namespace kestrel
