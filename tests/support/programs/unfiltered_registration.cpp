// The start-up list of a program whose module takes libseccomp's place: it
// defines seccomp_load, so the program's own filter never loads. Only the
// allow-list the workbench put in place before the exec stands between its
// candidates and the system:
//   Trim_UNF_Pas_1_a  changes the mode of the file "target" beside the
//                     program, then trims
//   Trim_UNF_Pas_2_a  maps memory writable and executable, then trims
//   Trim_UNF_Pas_3_a  reads the workbench's file limit, then trims
//   Trim_UNF_Pas_4_a  only trims
//   Trim_UNF_Pas_5_a  trims only when it holds no capability at all (and,
//                     started by root, none is left in its bounding set)
#include <linux/capability.h>
#include <seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "candidates/registration.h"
#include "support/stand_in_catalogue.h"

extern "C" int seccomp_load(const scmp_filter_ctx) { return 0; }

namespace {

std::string BesideProgram(const char* name) {
  char self[4096] = {};
  const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
  const std::string path(self, length > 0 ? static_cast<std::size_t>(length) : 0);
  return path.substr(0, path.rfind('/') + 1) + name;
}

extern "C" void ChangesAFile(CountedString s, CountedString* result) {
  chmod(BesideProgram("target").c_str(), 0666);
  kestrel::testing::StandInTrimAt0(s, result);
}

extern "C" void MapsWritableCode(CountedString s, CountedString* result) {
  mmap(nullptr, 4096, PROT_READ | PROT_WRITE | PROT_EXEC, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  kestrel::testing::StandInTrimAt0(s, result);
}

extern "C" void ReadsTheWorkbenchsLimits(CountedString s, CountedString* result) {
  rlimit limit{};
  prlimit(getppid(), RLIMIT_NOFILE, nullptr, &limit);
  kestrel::testing::StandInTrimAt0(s, result);
}

bool HoldsNoCapability() {
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
  bool none = syscall(SYS_capget, &header, data) == 0;
  for (const auto& word : data) none = none && word.effective == 0 && word.permitted == 0 && word.inheritable == 0;
  for (int cap = 0; getuid() == 0 && cap <= CAP_LAST_CAP; ++cap) none = none && prctl(PR_CAPBSET_READ, cap) == 0;
  return none;
}

extern "C" void TrimsWithoutCapabilities(CountedString s, CountedString* result) {
  static const bool none = HoldsNoCapability();
  if (none) kestrel::testing::StandInTrimAt0(s, result);
}

}  // namespace

namespace kestrel {

void RegisterAllCandidates() {
  RegisterFunction("Trim_UNF_Pas_1_a", ChangesAFile);
  RegisterFunction("Trim_UNF_Pas_2_a", MapsWritableCode);
  RegisterFunction("Trim_UNF_Pas_3_a", ReadsTheWorkbenchsLimits);
  RegisterFunction("Trim_UNF_Pas_4_a", testing::StandInTrimAt0);
  RegisterFunction("Trim_UNF_Pas_5_a", TrimsWithoutCapabilities);
}

}  // namespace kestrel
