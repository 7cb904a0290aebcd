#include "platform/sandbox.h"

#include <errno.h>
#include <fcntl.h>
#include <link.h>
#include <linux/capability.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <linux/ioprio.h>
#include <linux/landlock.h>
#include <sched.h>
#include <seccomp.h>
#include <signal.h>
#include <sys/mman.h>
#include <linux/securebits.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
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

// The advice values the allocator, the loader and the sanitizers' runtime
// give madvise; the others (offlining or poisoning pages, merging them
// with other processes') are refused.
constexpr int kAllocatorAdvice[] = {MADV_NORMAL,   MADV_RANDOM,    MADV_SEQUENTIAL, MADV_WILLNEED,
                                    MADV_DONTNEED, MADV_FREE,      MADV_HUGEPAGE,   MADV_NOHUGEPAGE,
                                    MADV_DONTDUMP, MADV_DODUMP};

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
  for (int advice : kAllocatorAdvice) allow_if(SCMP_SYS(madvise), SCMP_A2(SCMP_CMP_EQ, static_cast<scmp_datum_t>(advice)));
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
  allow(SCMP_SYS(pause));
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
  // all the same. It tells readable memory from the rest (the check of an
  // object's dynamic type) by writing it into a pipe of its own.
  for (int call : {SCMP_SYS(sched_getaffinity), SCMP_SYS(prctl), SCMP_SYS(getdents64), SCMP_SYS(sysinfo)}) {
    refuse(call);
  }
  allow(SCMP_SYS(pipe2));
  allow_if(SCMP_SYS(write), SCMP_A0(SCMP_CMP_GT, static_cast<scmp_datum_t>(report_fd)));
#endif
  ok = ok && seccomp_load(filter) == 0;
  seccomp_release(filter);
  return ok;
}

// The allow-list a child enters right before it execs the candidates'
// program, built here in the workbench's own code so that nothing in the
// program (a symbol that takes a library's place, a constructor, an IFUNC
// resolver, which runs before any initialiser) can loosen it. It lets
// through what the exec, the loader and the C library's start need, and
// what the work needs (EnterFilter, which the program adds on top, is the
// tighter list of the latter); every other call traps. Arguments are
// checked where the kernel shows them: the process-wide settings only on
// the calling process, memory never writable and executable at once.
//
// It is built before the fork, where allocating is safe, as a BPF program
// in which kChildPid stands for the child's process id; the child puts its
// own in (PutPidIntoFilter) and loads it without allocating.
constexpr uint32_t kChildPid = 0x7FFFFFF7;  // above any pid_max

std::vector<sock_filter> BuildExecAllowList() {
  scmp_filter_ctx filter = seccomp_init(SCMP_ACT_TRAP);
  if (filter == nullptr) return {};
  bool ok = true;
  const auto allow = [&](int call) { ok = ok && seccomp_rule_add(filter, SCMP_ACT_ALLOW, call, 0) == 0; };
  const auto allow_if = [&](int call, scmp_arg_cmp cmp) {
    ok = ok && seccomp_rule_add(filter, SCMP_ACT_ALLOW, call, 1, cmp) == 0;
  };
  const auto allow_if2 = [&](int call, scmp_arg_cmp first, scmp_arg_cmp second) {
    ok = ok && seccomp_rule_add(filter, SCMP_ACT_ALLOW, call, 2, first, second) == 0;
  };
  const auto refuse = [&](int call) { ok = ok && seccomp_rule_add(filter, SCMP_ACT_ERRNO(EPERM), call, 0) == 0; };
  // The kernel takes these arguments as int: only their low 32 bits count.
  const auto low = [](unsigned arg, long long value) {
    return scmp_arg_cmp{arg, SCMP_CMP_MASKED_EQ, 0xFFFFFFFFull, static_cast<scmp_datum_t>(value) & 0xFFFFFFFFull};
  };
  const pid_t self = static_cast<pid_t>(kChildPid);

  // The exec, and the loader mapping the program and its libraries
  // (Landlock decides which files open).
  allow(SCMP_SYS(execve));
  for (int call : {SCMP_SYS(openat), SCMP_SYS(open), SCMP_SYS(read), SCMP_SYS(pread64), SCMP_SYS(close), SCMP_SYS(fstat),
                   SCMP_SYS(newfstatat), SCMP_SYS(statx), SCMP_SYS(lseek), SCMP_SYS(access), SCMP_SYS(faccessat),
                   SCMP_SYS(faccessat2), SCMP_SYS(readlink), SCMP_SYS(readlinkat), SCMP_SYS(brk), SCMP_SYS(munmap),
                   SCMP_SYS(mremap), SCMP_SYS(arch_prctl), SCMP_SYS(set_tid_address), SCMP_SYS(set_robust_list),
                   SCMP_SYS(rseq), SCMP_SYS(getrandom), SCMP_SYS(exit), SCMP_SYS(exit_group)}) {
    allow(call);
  }
  for (int call : {SCMP_SYS(mmap), SCMP_SYS(mprotect)}) {
    for (int prot : {0, PROT_WRITE, PROT_EXEC}) {
      allow_if(call, SCMP_A2(SCMP_CMP_MASKED_EQ, PROT_WRITE | PROT_EXEC, static_cast<scmp_datum_t>(prot)));
    }
  }
  for (int advice : kAllocatorAdvice) allow_if(SCMP_SYS(madvise), SCMP_A2(SCMP_CMP_EQ, static_cast<scmp_datum_t>(advice)));
  // The program's start: the shared block's seals, its own sandbox.
  for (int command : {F_GETFD, F_SETFD, F_GETFL, F_GET_SEALS}) allow_if(SCMP_SYS(fcntl), low(1, command));
  allow(SCMP_SYS(seccomp));  // a filter on top only tightens
  allow(SCMP_SYS(landlock_create_ruleset));
  allow(SCMP_SYS(landlock_add_rule));
  allow(SCMP_SYS(landlock_restrict_self));
  for (int option : {PR_GET_SECCOMP, PR_GET_NO_NEW_PRIVS, PR_GET_DUMPABLE, PR_CAPBSET_READ, PR_GET_PDEATHSIG}) {
    allow_if(SCMP_SYS(prctl), low(0, option));
  }
  allow_if2(SCMP_SYS(prctl), low(0, PR_SET_NO_NEW_PRIVS), SCMP_A1(SCMP_CMP_EQ, 1));
  allow_if2(SCMP_SYS(prctl), low(0, PR_SET_DUMPABLE), SCMP_A1(SCMP_CMP_EQ, 0));
  allow_if2(SCMP_SYS(prctl), low(0, PR_SET_SECCOMP), SCMP_A1(SCMP_CMP_EQ, SECCOMP_MODE_FILTER));
  allow(SCMP_SYS(capget));
  // Output on 1 and 2, the report on 3; /dev/null on 0 is read above.
  for (int call : {SCMP_SYS(write), SCMP_SYS(writev)}) {
    for (int fd : {1, 2, 3}) allow_if(call, SCMP_A0(SCMP_CMP_EQ, static_cast<scmp_datum_t>(fd)));
  }
  // Signals, to itself only.
  for (int call : {SCMP_SYS(rt_sigaction), SCMP_SYS(rt_sigprocmask), SCMP_SYS(rt_sigreturn), SCMP_SYS(sigaltstack),
                   SCMP_SYS(restart_syscall)}) {
    allow(call);
  }
  allow_if(SCMP_SYS(kill), low(0, self));
  allow_if(SCMP_SYS(tgkill), low(0, self));
  allow_if(SCMP_SYS(tkill), low(0, self));
  // Who and where it is, the clocks and waits.
  for (int call : {SCMP_SYS(getpid), SCMP_SYS(gettid), SCMP_SYS(getppid), SCMP_SYS(getuid), SCMP_SYS(geteuid),
                   SCMP_SYS(getgid), SCMP_SYS(getegid), SCMP_SYS(getpriority), SCMP_SYS(getrlimit),
                   SCMP_SYS(sched_getaffinity), SCMP_SYS(sched_getscheduler), SCMP_SYS(sched_getparam),
                   SCMP_SYS(ioprio_get), SCMP_SYS(clock_gettime), SCMP_SYS(clock_getres), SCMP_SYS(gettimeofday),
                   SCMP_SYS(time), SCMP_SYS(nanosleep), SCMP_SYS(clock_nanosleep), SCMP_SYS(pause),
                   SCMP_SYS(futex), SCMP_SYS(sched_yield), SCMP_SYS(getcpu)}) {
    allow(call);
  }
  // The settings of the process: its own only; its priority only lowered
  // from where it stands, its policy only to the idle one.
  for (const pid_t who : {pid_t{0}, self}) {
    allow_if(SCMP_SYS(prlimit64), low(0, who));
    allow_if(SCMP_SYS(sched_setaffinity), low(0, who));
    allow_if2(SCMP_SYS(ioprio_set), low(0, IOPRIO_WHO_PROCESS), low(1, who));
    allow_if2(SCMP_SYS(sched_setscheduler), low(0, who), low(1, SCHED_IDLE));
  }
  allow(SCMP_SYS(setrlimit));  // always the caller's own
  // Lowered as far as it goes, whatever priority the child was given.
  for (const pid_t who : {pid_t{0}, self}) {
    ok = ok && seccomp_rule_add(filter, SCMP_ACT_ALLOW, SCMP_SYS(setpriority), 3, low(0, PRIO_PROCESS), low(1, who),
                                low(2, 19)) == 0;
  }
  // What stdio tries on a descriptor: it copes with a refusal.
  refuse(SCMP_SYS(ioctl));
#if defined(__SANITIZE_ADDRESS__) || defined(KESTREL_SANITIZE_UNDEFINED)
  // The sanitizers' runtime at the start and when it reports: refused, it
  // goes on (EnterFilter refuses the same).
  for (int call : {SCMP_SYS(getdents64), SCMP_SYS(sysinfo), SCMP_SYS(personality)}) refuse(call);
  allow(SCMP_SYS(pipe2));
  allow_if(SCMP_SYS(write), SCMP_A0(SCMP_CMP_GT, 3));
  for (int option : {PR_SET_VMA, PR_SET_NAME, PR_GET_NAME}) {
    ok = ok && seccomp_rule_add(filter, SCMP_ACT_ERRNO(EPERM), SCMP_SYS(prctl), 1, low(0, option)) == 0;
  }
#endif
  // The program as libseccomp writes it, read back from a memory file.
  std::vector<sock_filter> program;
  const int fd = ok ? memfd_create("kestrel-allow-list", MFD_CLOEXEC) : -1;
  if (fd >= 0 && seccomp_export_bpf(filter, fd) == 0) {
    const off_t size = lseek(fd, 0, SEEK_END);
    if (size > 0 && size % static_cast<off_t>(sizeof(sock_filter)) == 0) {
      program.resize(static_cast<std::size_t>(size) / sizeof(sock_filter));
      if (pread(fd, program.data(), static_cast<std::size_t>(size), 0) != size) program.clear();
    }
  }
  if (fd >= 0) close(fd);
  seccomp_release(filter);
  return program;
}

// In the child: its process id where the program compares with kChildPid,
// then the program loaded. Nothing here allocates.
bool EnterExecAllowList(const std::vector<sock_filter>& built) {
  if (built.empty()) return false;
  const uint32_t pid = static_cast<uint32_t>(getpid());
  auto* program = const_cast<sock_filter*>(built.data());
  for (std::size_t i = 0; i < built.size(); ++i) {
    if (BPF_CLASS(program[i].code) == BPF_JMP && program[i].k == kChildPid) program[i].k = pid;
  }
  sock_fprog fprog{static_cast<unsigned short>(built.size()), program};
  return prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &fprog, 0, 0) == 0;
}

// No capability is left, effective, permitted, inheritable, ambient or in
// the bounding set (the last needs CAP_SETPCAP, which only a privileged
// workbench has; without it there is none to lose, and no-new-privileges
// keeps the exec from granting any), and root regains none at the exec.
bool DropCapabilities() {
  prctl(PR_SET_SECUREBITS, SECBIT_NOROOT | SECBIT_NOROOT_LOCKED | SECBIT_NO_SETUID_FIXUP |
                               SECBIT_NO_SETUID_FIXUP_LOCKED | SECBIT_KEEP_CAPS_LOCKED | SECBIT_NO_CAP_AMBIENT_RAISE |
                               SECBIT_NO_CAP_AMBIENT_RAISE_LOCKED);
  for (int cap = 0; cap < 64; ++cap) {
    if (prctl(PR_CAPBSET_READ, cap) < 0) break;  // past the last one the kernel knows
    prctl(PR_CAPBSET_DROP, cap);
  }
  prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_CLEAR_ALL, 0, 0, 0);
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
  if (syscall(SYS_capset, &header, data) != 0) return false;
  if (syscall(SYS_capget, &header, data) != 0) return false;
  for (const auto& word : data) {
    if (word.effective != 0 || word.permitted != 0 || word.inheritable != 0) return false;
  }
  return true;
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

// MemAvailable of /proc/meminfo in bytes; 0 where it is not shown.
unsigned long long AvailableMemory() {
  std::FILE* meminfo = std::fopen("/proc/meminfo", "re");
  if (meminfo == nullptr) return 0;
  char line[256];
  unsigned long long kib = 0;
  while (std::fgets(line, sizeof line, meminfo) != nullptr) {
    if (std::sscanf(line, "MemAvailable: %llu kB", &kib) == 1) break;
  }
  std::fclose(meminfo);
  return kib << 10;
}

}  // namespace

int SandboxedChildrenThatFit(int wanted) {
  if (kAddressSanitizer || wanted <= 1) return wanted;
  const unsigned long long available = AvailableMemory();
  if (available == 0) return wanted;
  const unsigned long long fit = available / 2 / kSandboxAddressMargin;
  return static_cast<int>(std::clamp<unsigned long long>(fit, 1, static_cast<unsigned long long>(wanted)));
}

const SandboxSupport& ProbeSandbox() {
  static const SandboxSupport support = [] {
    SandboxSupport found;
    found.seccomp = prctl(PR_GET_SECCOMP) >= 0 && seccomp_api_get() >= 1;
    found.landlock_abi = LandlockAbi();
    return found;
  }();
  return support;
}

std::string SandboxSummary() {
  const SandboxSupport& support = ProbeSandbox();
  std::string line = "Candidate sandbox: seccomp filter ";
  line += support.seccomp ? "yes" : "missing";
  line += ", Landlock ";
  line += support.landlock_abi > 0 ? "ABI " + std::to_string(support.landlock_abi) : "missing";
  line += ", address-space limit ";
  line += kAddressSanitizer ? "off (address sanitizer)" : "yes";
  line += ", no new privileges yes, no capabilities yes";
  return line;
}

std::string SandboxWarning() {
  std::string warning;
  if (std::getenv("KESTREL_SANDBOX") != nullptr) {
    warning = "kestrel: KESTREL_SANDBOX is not taken: candidates always run sandboxed (to debug one, run "
              "its candidates' program by hand at a terminal)";
  }
  const SandboxSupport& support = ProbeSandbox();
  std::string missing;
  if (!support.seccomp) missing = "the system-call filter (seccomp)";
  if (support.landlock_abi == 0) missing += std::string(missing.empty() ? "" : " and ") + "Landlock";
  if (missing.empty()) return warning;
  return warning + (warning.empty() ? "" : "\n") + "kestrel: this kernel lacks " + missing +
         ": candidates run without it (" + SandboxSummary() + ")";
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
  if (ProbeSandbox().seccomp) sandbox.allow_list = BuildExecAllowList();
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
  // Settings the program must start with that need a call the allow-list
  // refuses (a fixed address layout, say) go here, before it is loaded.
  if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) _exit(kSandboxFailedExit);
  if (!DropCapabilities()) _exit(kSandboxFailedExit);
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
  if (support.seccomp && !EnterExecAllowList(sandbox.allow_list)) _exit(kSandboxFailedExit);
}

void EnterProgramSandbox(ProgramStart start) {
  const SandboxSupport& support = ProbeSandbox();
  SetLimit(RLIMIT_CORE, 0);
  // A person at a terminal, debugging a candidate: no layer at all.
  if (start == ProgramStart::Debugging) return;
  // Nobody else of the user reads or writes this process's memory, other
  // candidates' children among them.
  prctl(PR_SET_DUMPABLE, 0);
  const bool by_hand = start == ProgramStart::ByHand;
  if (by_hand) {
    // No file size limit: the output may go to a file the user chose;
    // Landlock and the filter keep the modules from opening any.
    if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) _exit(kSandboxFailedExit);
    if (support.landlock_abi > 0 && !EnterLandlock(support.landlock_abi)) _exit(kSandboxFailedExit);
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
  if (support.seccomp) {
    InstallForbiddenCallHandler();
    // Started by hand, descriptor 3 is nothing of the program's: only 1 and
    // 2 stay writable.
    if (!EnterFilter(by_hand ? 2 : 3)) _exit(kSandboxFailedExit);
  }
}

}  // namespace kestrel::platform
