// The feature, version and build texts.
#include "sysinfo/system_info.h"

#include <cstdio>

#include "platform/version_note.h"

namespace kestrel {

// Each flag is tested separately, so the text follows the record exactly; SSE names are missing
// when CheckOsXmmSupport has cleared their flags. An out-of-range vendor index falls back to row
// 0.
std::string CpuFeatureText(const TProcessorInfo& info) {
  std::string text = info.VendorIndex < VendorNames.size() ? VendorNames[info.VendorIndex] : VendorNames[0];
  if ((info.Features & FeatureMMX) != 0) text += " MMX";
  if ((info.Features & FeatureSSE) != 0) text += " SSE";
  if ((info.Features & FeatureSSE2) != 0) text += " SSE2";
  if ((info.Features & FeatureSSE3) != 0) text += " SSE3";
  return text;
}

// Initialisation must come first, as the global record holds only defaults until then.
std::string CpuFeatureText() {
  InitializeProcessorIdentification();
  return CpuFeatureText(ProcessorInfo);
}

std::string ProgramVersion() {
  const platform::FileVersion version = platform::ReadOwnFileVersion();
  // Large enough for three signed 32-bit numbers, two dots and the terminator, 36 bytes at most.
  char text[40];
  std::snprintf(text, sizeof(text), "%d.%d.%d", static_cast<int>(version.major), static_cast<int>(version.minor),
                static_cast<int>(version.release));
  return text;
}

// Clang is tested first because it also defines __GNUC__ and would otherwise be reported as GCC.
// Other compilers are described by their language standard, for example "C++-202002".
std::string CompilerName() {
  char text[48];
#if defined(__clang__)
  std::snprintf(text, sizeof(text), "Clang-%d.%d.%d", __clang_major__, __clang_minor__, __clang_patchlevel__);
#elif defined(__GNUC__)
  std::snprintf(text, sizeof(text), "GCC-%d.%d.%d", __GNUC__, __GNUC_MINOR__, __GNUC_PATCHLEVEL__);
#else
  std::snprintf(text, sizeof(text), "C++-%ld", static_cast<long>(__cplusplus));
#endif
  return text;
}

// Range checking off, overflow checking off, optimisation on.
std::string CompilerSettings() { return std::string("R-") + " Q-" + " O+"; }

}  // namespace kestrel
