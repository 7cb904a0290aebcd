#pragma once

namespace kestrel {
// Registers the candidates of author GYN, each copy in the order _a to _d.
void RegisterTrimGYNUnit();
}  // namespace kestrel
