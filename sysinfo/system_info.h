// The texts that say where and with what a result was measured.
#pragma once

#include <string>

namespace kestrel {

std::string CpuDescription();
std::string OsDescription();
std::string CpuFeatureText();
// "major.minor.release" read back from the running executable's version note.
std::string ProgramVersion();
std::string CompilerName();      // for example "GCC-12.2.0"
std::string CompilerSettings();  // "R- Q- O+"
// Cycles per second, measured once per run (three quarters of a second).
double MeasureClockRate();

}  // namespace kestrel
