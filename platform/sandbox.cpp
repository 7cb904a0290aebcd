#include "platform/sandbox.h"

#include <errno.h>
#include <fcntl.h>
#include <link.h>
#include <linux/landlock.h>
#include <seccomp.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>

#include "platform/child_process.h"

namespace kestrel::platform {
namespace {

#if defined(__SANITIZE_ADDRESS__)
// The address sanitizer reserves terabytes of shadow memory up front: no
// address-space limit can apply to it.
constexpr bool kAddressSanitizer = true;
#else
constexpr bool kAddressSanitizer = false;
#endif

// Every file-system right the kernel's ABI knows; a ruleset that handles
// them all and adds no rule grants no file access at all. Later ABIs also
// confine TCP and, by scope, signals and abstract sockets to the child.
constexpr uint64_t kLandlockRightsV1 = (1ull << 13) - 1;  // execute .. make symlink
constexpr uint64_t kLandlockRefer = 1ull << 13;           // ABI 2
constexpr uint64_t kLandlockTruncate = 1ull << 14;        // ABI 3
constexpr uint64_t kLandlockIoctlDev = 1ull << 15;        // ABI 5
constexpr uint64_t kLandlockTcpBindConnect = 3;           // ABI 4: bind and connect
constexpr uint64_t kLandlockScopes = 3;                   // ABI 6: abstract sockets, signals

// The kernel's ruleset attribute as of ABI 6; older kernels are handed the
// part they know (its size tells them).
struct RulesetAttr {
  uint64_t handled_access_fs;
  uint64_t handled_access_net;
  uint64_t scoped;
};

int LandlockAbi() {
  const long abi = syscall(SYS_landlock_create_ruleset, nullptr, 0, LANDLOCK_CREATE_RULESET_VERSION);
  return abi > 0 ? static_cast<int>(abi) : 0;
}

struct PathBeneathAttr {
  uint64_t allowed_access;
  int32_t parent_fd;
} __attribute__((packed));

constexpr uint64_t kLandlockExecute = 1ull << 0;
constexpr uint64_t kLandlockReadFile = 1ull << 2;

// With `readable` set (a null-terminated list of paths), reading and
// executing files beneath each path stays allowed; paths that do not exist
// are left out.
bool EnterLandlock(int abi, const char* const* readable = nullptr) {
  RulesetAttr ruleset{};
  ruleset.handled_access_fs = kLandlockRightsV1;
  if (abi >= 2) ruleset.handled_access_fs |= kLandlockRefer;
  if (abi >= 3) ruleset.handled_access_fs |= kLandlockTruncate;
  if (abi >= 5) ruleset.handled_access_fs |= kLandlockIoctlDev;
  std::size_t size = sizeof ruleset.handled_access_fs;
  if (abi >= 4) {
    ruleset.handled_access_net = kLandlockTcpBindConnect;
    size += sizeof ruleset.handled_access_net;
  }
  if (abi >= 6) {
    ruleset.scoped = kLandlockScopes;
    size += sizeof ruleset.scoped;
  }
  const long fd = syscall(SYS_landlock_create_ruleset, &ruleset, size, 0);
  if (fd < 0) return false;
  for (const char* const* path = readable; path != nullptr && *path != nullptr; ++path) {
    const int beneath = open(*path, O_PATH | O_CLOEXEC);
    if (beneath < 0) continue;
    PathBeneathAttr rule{kLandlockExecute | kLandlockReadFile, beneath};
    const bool added = syscall(SYS_landlock_add_rule, fd, LANDLOCK_RULE_PATH_BENEATH, &rule, 0) == 0;
    close(beneath);
    if (!added) {
      close(static_cast<int>(fd));
      return false;
    }
  }
  const bool restricted = syscall(SYS_landlock_restrict_self, fd, 0) == 0;
  close(static_cast<int>(fd));
  return restricted;
}

// A refused call: its number goes to the parent, and the child ends here
// (async-signal-safe: a store and _exit).
void OnForbiddenCall(int, siginfo_t* info, void*) {
  NoteForbiddenCall(info->si_syscall);
  if (SharedWithParent() == nullptr) {
    static const char kText[] = "kestrel-candidates: a candidate made a system call that candidates may not make\n";
    (void)!write(2, kText, sizeof kText - 1);
  }
  _exit(kForbiddenCallExit);
}

// The calls the work needs: the suite, the fault guard, the timing core,
// stdio and strerror, the report, the sanitizers' runtime where built in.
// Anything else traps into OnForbiddenCall.
bool EnterFilter(int report_fd) {
  scmp_filter_ctx filter = seccomp_init(SCMP_ACT_TRAP);
  if (filter == nullptr) return false;
  bool ok = true;
  const auto allow = [&](int call) { ok = ok && seccomp_rule_add(filter, SCMP_ACT_ALLOW, call, 0) == 0; };
  const auto allow_if = [&](int call, scmp_arg_cmp cmp) {
    ok = ok && seccomp_rule_add(filter, SCMP_ACT_ALLOW, call, 1, cmp) == 0;
  };
  const auto refuse = [&](int call) { ok = ok && seccomp_rule_add(filter, SCMP_ACT_ERRNO(EPERM), call, 0) == 0; };

  // Output: the printed pipe on 1 and 2, the report on report_fd.
  for (int call : {SCMP_SYS(write), SCMP_SYS(writev)}) {
    for (int fd : {1, 2, report_fd}) allow_if(call, SCMP_A0(SCMP_CMP_EQ, static_cast<scmp_datum_t>(fd)));
  }
  // Descriptor 0 reads /dev/null.
  allow_if(SCMP_SYS(read), SCMP_A0(SCMP_CMP_EQ, 0));
  allow(SCMP_SYS(close));
  allow(SCMP_SYS(exit));
  allow(SCMP_SYS(exit_group));
  // Memory, never executable: the guard pages of the suite and the heap.
  allow(SCMP_SYS(brk));
  allow(SCMP_SYS(munmap));
  allow(SCMP_SYS(mremap));
  allow(SCMP_SYS(madvise));
  allow_if(SCMP_SYS(mmap), SCMP_A2(SCMP_CMP_MASKED_EQ, PROT_EXEC, 0));
  allow_if(SCMP_SYS(mprotect), SCMP_A2(SCMP_CMP_MASKED_EQ, PROT_EXEC, 0));
  // Signals: the fault guard's handlers, alternate stack and return; a
  // candidate may signal itself (abort, raise) and no one else.
  allow(SCMP_SYS(rt_sigaction));
  allow(SCMP_SYS(rt_sigprocmask));
  allow(SCMP_SYS(rt_sigreturn));
  allow(SCMP_SYS(sigaltstack));
  allow(SCMP_SYS(restart_syscall));
  const auto self = static_cast<scmp_datum_t>(getpid());
  allow_if(SCMP_SYS(kill), SCMP_A0(SCMP_CMP_EQ, self));
  allow_if(SCMP_SYS(tgkill), SCMP_A0(SCMP_CMP_EQ, self));
  allow_if(SCMP_SYS(tkill), SCMP_A0(SCMP_CMP_EQ, self));
  allow(SCMP_SYS(getpid));
  allow(SCMP_SYS(gettid));
  // Who and where it is: read only.
  for (int call : {SCMP_SYS(getppid), SCMP_SYS(getpriority), SCMP_SYS(getuid), SCMP_SYS(geteuid), SCMP_SYS(getgid),
                   SCMP_SYS(getegid)}) {
    allow(call);
  }
  // Clocks and waits.
  allow(SCMP_SYS(clock_gettime));
  allow(SCMP_SYS(clock_getres));
  allow(SCMP_SYS(gettimeofday));
  allow(SCMP_SYS(time));
  allow(SCMP_SYS(nanosleep));
  allow(SCMP_SYS(clock_nanosleep));
  allow(SCMP_SYS(futex));
  allow(SCMP_SYS(sched_yield));
  allow(SCMP_SYS(getcpu));
  allow(SCMP_SYS(getrandom));
  // Limits may be read, not changed.
  allow_if(SCMP_SYS(prlimit64), SCMP_A2(SCMP_CMP_EQ, 0));
  allow(SCMP_SYS(getrlimit));
  // What stdio and strerror try first: they cope with a refusal.
  for (int call : {SCMP_SYS(openat), SCMP_SYS(open), SCMP_SYS(ioctl), SCMP_SYS(fstat), SCMP_SYS(newfstatat),
                   SCMP_SYS(statx), SCMP_SYS(lseek), SCMP_SYS(readlink), SCMP_SYS(readlinkat), SCMP_SYS(access),
                   SCMP_SYS(faccessat), SCMP_SYS(faccessat2)}) {
    refuse(call);
  }
#if defined(__SANITIZE_ADDRESS__) || defined(KESTREL_SANITIZE_UNDEFINED)
  // The sanitizers' runtime, when it reports: it reads its own settings
  // and maps, and asks for the processors it may use. Refused, it reports
  // all the same.
  for (int call : {SCMP_SYS(sched_getaffinity), SCMP_SYS(prctl), SCMP_SYS(getdents64), SCMP_SYS(pipe2),
                   SCMP_SYS(sysinfo)}) {
    refuse(call);
  }
#endif
  ok = ok && seccomp_load(filter) == 0;
  seccomp_release(filter);
  return ok;
}

// The first filter, of a child about to exec the candidates' program:
// everything the exec and the program's loader need goes through, and what
// would let it out of its box is refused with an error. The program puts
// EnterFilter's allow-list on top before any code of its own runs.
bool EnterExecFilter() {
  scmp_filter_ctx filter = seccomp_init(SCMP_ACT_ALLOW);
  if (filter == nullptr) return false;
  bool ok = true;
  const auto refuse = [&](int call) { ok = ok && seccomp_rule_add(filter, SCMP_ACT_ERRNO(EPERM), call, 0) == 0; };
  const auto refuse_if = [&](int call, scmp_arg_cmp cmp) {
    ok = ok && seccomp_rule_add(filter, SCMP_ACT_ERRNO(EPERM), call, 1, cmp) == 0;
  };
  for (int call : {SCMP_SYS(clone), SCMP_SYS(clone3), SCMP_SYS(fork), SCMP_SYS(vfork), SCMP_SYS(execveat),
                   SCMP_SYS(socket), SCMP_SYS(socketpair), SCMP_SYS(connect), SCMP_SYS(bind), SCMP_SYS(ptrace),
                   SCMP_SYS(process_vm_readv), SCMP_SYS(process_vm_writev), SCMP_SYS(pidfd_open),
                   SCMP_SYS(pidfd_send_signal), SCMP_SYS(pidfd_getfd), SCMP_SYS(setsid), SCMP_SYS(setpgid),
                   SCMP_SYS(unshare), SCMP_SYS(setns), SCMP_SYS(mount), SCMP_SYS(keyctl), SCMP_SYS(bpf),
                   SCMP_SYS(perf_event_open), SCMP_SYS(userfaultfd), SCMP_SYS(io_uring_setup)}) {
    refuse(call);
  }
  const auto self = static_cast<scmp_datum_t>(getpid());
  for (int call : {SCMP_SYS(kill), SCMP_SYS(tgkill), SCMP_SYS(tkill)}) {
    refuse_if(call, SCMP_A0(SCMP_CMP_NE, self));
  }
  ok = ok && seccomp_load(filter) == 0;
  seccomp_release(filter);
  return ok;
}

void InstallForbiddenCallHandler() {
  struct sigaction action {};
  action.sa_sigaction = OnForbiddenCall;
  action.sa_flags = SA_SIGINFO | SA_NODEFER;
  sigemptyset(&action.sa_mask);
  sigaction(SIGSYS, &action, nullptr);
}

// The descriptor EnterSandboxBeforeExec leaves on /proc/self/statm.
constexpr int kStatmFd = 5;

void SetLimit(int resource, rlim_t value) {
  const rlimit limit{value, value};
  setrlimit(resource, &limit);
}

// The child's address space now, from /proc/self/statm (in pages).
unsigned long long AddressSpaceSize() {
  std::FILE* statm = std::fopen("/proc/self/statm", "re");
  if (statm == nullptr) return 0;
  unsigned long long pages = 0;
  if (std::fscanf(statm, "%llu", &pages) != 1) pages = 0;
  std::fclose(statm);
  return pages * static_cast<unsigned long long>(sysconf(_SC_PAGESIZE));
}

}  // namespace

const SandboxSupport& ProbeSandbox() {
  static const SandboxSupport support = [] {
    SandboxSupport found;
    found.seccomp = prctl(PR_GET_SECCOMP) >= 0 && seccomp_api_get() >= 1;
    found.landlock_abi = LandlockAbi();
    return found;
  }();
  return support;
}

bool SandboxSwitchedOff() {
  const char* value = std::getenv("KESTREL_SANDBOX");
  return value != nullptr && std::strcmp(value, "off") == 0;
}

std::string SandboxSummary() {
  const SandboxSupport& support = ProbeSandbox();
  const bool off = SandboxSwitchedOff();
  std::string line = "Candidate sandbox: seccomp filter ";
  line += off ? "off" : support.seccomp ? "yes" : "missing";
  line += ", Landlock ";
  line += off ? "off" : support.landlock_abi > 0 ? "ABI " + std::to_string(support.landlock_abi) : "missing";
  line += ", address-space limit ";
  line += kAddressSanitizer ? "off (address sanitizer)" : "yes";
  line += ", no new privileges yes";
  return line;
}

std::string SandboxWarning() {
  if (SandboxSwitchedOff()) {
    return "kestrel: KESTREL_SANDBOX=off: candidates run without the system-call filter and Landlock";
  }
  const SandboxSupport& support = ProbeSandbox();
  std::string missing;
  if (!support.seccomp) missing = "the system-call filter (seccomp)";
  if (support.landlock_abi == 0) missing += std::string(missing.empty() ? "" : " and ") + "Landlock";
  if (missing.empty()) return "";
  return "kestrel: this kernel lacks " + missing + ": candidates run without it (" + SandboxSummary() + ")";
}

std::string SystemCallName(int number) {
  char* name = seccomp_syscall_resolve_num_arch(SCMP_ARCH_NATIVE, number);
  if (name == nullptr) return std::to_string(number);
  std::string text = name;
  std::free(name);
  return text;
}

namespace {

int NoteLoadedFolder(dl_phdr_info* info, std::size_t, void* data) {
  if (info->dlpi_name == nullptr || info->dlpi_name[0] != '/') return 0;
  const std::string name = info->dlpi_name;
  static_cast<std::set<std::string>*>(data)->insert(name.substr(0, name.rfind('/')));
  return 0;
}

}  // namespace

ExecSandbox PrepareExecSandbox(const std::string& program) {
  ExecSandbox sandbox;
  sandbox.program = program;
  std::set<std::string> folders;
  dl_iterate_phdr(NoteLoadedFolder, &folders);
  sandbox.readable.push_back(program);
  sandbox.readable.insert(sandbox.readable.end(), folders.begin(), folders.end());
  sandbox.readable.push_back("/etc/ld.so.cache");
#if defined(__SANITIZE_ADDRESS__) || defined(KESTREL_SANITIZE_UNDEFINED)
  // The sanitizers' runtime reads its own maps at start-up.
  sandbox.readable.push_back("/proc");
#endif
  return sandbox;
}

void EnterSandboxBeforeExec(const ExecSandbox& sandbox) {
  const SandboxSupport& support = ProbeSandbox();
  // Nothing written to files, no core file, and an allocation without
  // bound fails inside the child long before the machine runs short.
  SetLimit(RLIMIT_FSIZE, 0);
  SetLimit(RLIMIT_CORE, 0);
  if (!kAddressSanitizer) {
    const unsigned long long size = AddressSpaceSize();
    if (size > 0) SetLimit(RLIMIT_AS, static_cast<rlim_t>(size + kSandboxAddressMargin));
  }
  // The program measures itself through this one, opened before Landlock.
  const int statm = open("/proc/self/statm", O_RDONLY);
  if (statm >= 0 && statm != kStatmFd) {
    dup2(statm, kStatmFd);
    close(statm);
  }
  if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) _exit(kSandboxFailedExit);
  if (SandboxSwitchedOff()) return;
  if (support.landlock_abi > 0) {
    // A list of pointers on the stack: nothing here allocates.
    const char* readable[64];
    std::size_t n = 0;
    for (const std::string& path : sandbox.readable) {
      if (n + 1 < sizeof readable / sizeof readable[0]) readable[n++] = path.c_str();
    }
    readable[n] = nullptr;
    if (!EnterLandlock(support.landlock_abi, readable)) _exit(kSandboxFailedExit);
  }
  if (support.seccomp && !EnterExecFilter()) _exit(kSandboxFailedExit);
}

void EnterProgramSandbox(ProgramStart start) {
  const SandboxSupport& support = ProbeSandbox();
  const bool by_hand = start == ProgramStart::ByHand;
  // Nobody else of the user reads or writes this process's memory, other
  // candidates' children among them.
  prctl(PR_SET_DUMPABLE, 0);
  if (by_hand) {
    // No file size limit: the output may go to a file the user chose;
    // Landlock and the filter keep the modules from opening any.
    SetLimit(RLIMIT_CORE, 0);
    if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) _exit(kSandboxFailedExit);
  } else {
    // The margin counts from the program's own size, not the workbench's.
    char text[64] = {};
    unsigned long long pages = 0;
    if (!kAddressSanitizer && pread(kStatmFd, text, sizeof text - 1, 0) > 0 &&
        std::sscanf(text, "%llu", &pages) == 1 && pages > 0) {
      SetLimit(RLIMIT_AS, static_cast<rlim_t>(pages * static_cast<unsigned long long>(sysconf(_SC_PAGESIZE)) +
                                              kSandboxAddressMargin));
    }
    close(kStatmFd);
  }
  if (SandboxSwitchedOff()) return;
  if (by_hand && support.landlock_abi > 0 && !EnterLandlock(support.landlock_abi)) _exit(kSandboxFailedExit);
  if (support.seccomp) {
    InstallForbiddenCallHandler();
    // Started by hand, descriptor 3 is nothing of the program's: only 1 and
    // 2 stay writable.
    if (!EnterFilter(by_hand ? 2 : 3)) _exit(kSandboxFailedExit);
  }
}

}  // namespace kestrel::platform
