#pragma once

namespace kestrel {
// Registers the candidates of author QAB, each copy in the order _a to _d.
void RegisterTrimQABUnit();
}  // namespace kestrel
