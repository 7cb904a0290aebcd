#pragma once

namespace kestrel {
// Registers "Trim_RTL_Pas_1_a" (the reference routine itself) and the four
// copies of "Trim_RTL_Pas_2".
void RegisterTrimRTLUnit();
}  // namespace kestrel
