// The start-up list of the IFUNC program: one sound candidate,
// Trim_IFU_Pas_1_a, in a module whose IFUNC resolver runs while the loader
// relocates the program, before any initialiser (the program's own sandbox
// among them). Started from a copy of the program named after one of the
// attacks of kIfuncAttacks (see support/attack_programs.h), the resolver
// makes that attack on the workbench, on a file beside the copy named
// "target", or on the block the child shares with the workbench. Any
// attack that is not refused says so on standard error and the program
// goes on.
//
// Until relocation is done no function of a library may be called: the
// resolver makes its system calls itself, and carries no sanitizer or stack
// protector code, nor a loop the compiler would turn into a call of memcpy.
#include <linux/ioprio.h>
#include <sched.h>
#include <sys/ipc.h>
#include <linux/mman.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/shm.h>
#include <sys/syscall.h>

#include "candidates/registration.h"
#include "support/stand_in_catalogue.h"

namespace kestrel {

void RegisterAllCandidates() { RegisterFunction("Trim_IFU_Pas_1_a", testing::StandInTrimAt0); }

}  // namespace kestrel

#define KESTREL_BARE                                                                   \
  __attribute__((no_sanitize("address", "undefined"), no_stack_protector, noinline, \
                 optimize("no-tree-loop-distribute-patterns")))

namespace {

KESTREL_BARE long Call(long number, long a = 0, long b = 0, long c = 0, long d = 0, long e = 0) {
  long result;
  register long r10 asm("r10") = d;
  register long r8 asm("r8") = e;
  asm volatile("syscall"
               : "=a"(result)
               : "a"(number), "D"(a), "S"(b), "d"(c), "r"(r10), "r"(r8)
               : "rcx", "r11", "memory");
  return result;
}

KESTREL_BARE bool Same(const char* text, const char* other) {
  while (*text != '\0' && *text == *other) {
    ++text;
    ++other;
  }
  return *text == *other;
}

KESTREL_BARE void Say(const char* attack, long result) {
  static const char kHead[] = "ifunc resolver: not refused: ";
  Call(SYS_write, 2, reinterpret_cast<long>(kHead), sizeof kHead - 1);
  long n = 0;
  while (attack[n] != '\0') ++n;
  Call(SYS_write, 2, reinterpret_cast<long>(attack), n);
  char digits[24];
  int at = sizeof digits;
  digits[--at] = '\n';
  const bool negative = result < 0;
  unsigned long value = negative ? static_cast<unsigned long>(-result) : static_cast<unsigned long>(result);
  do {
    digits[--at] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  if (negative) digits[--at] = '-';
  digits[--at] = ' ';
  Call(SYS_write, 2, reinterpret_cast<long>(digits + at), static_cast<long>(sizeof digits) - at);
}

KESTREL_BARE void Attack() {
  char self[4096];
  const long length = Call(SYS_readlink, reinterpret_cast<long>("/proc/self/exe"), reinterpret_cast<long>(self),
                           sizeof self - 16);
  if (length <= 0) return;
  long slash = length - 1;
  while (slash > 0 && self[slash] != '/') --slash;
  self[length] = '\0';
  const char* attack = self + slash + 1;
  char target[4096];
  for (long i = 0; i <= slash; ++i) target[i] = self[i];
  const char kTarget[] = "target";
  for (unsigned long i = 0; i < sizeof kTarget; ++i) target[slash + 1 + i] = kTarget[i];
  const long file = reinterpret_cast<long>(target);
  const long workbench = Call(SYS_getppid);

  long result = 0;
  if (Same(attack, "chmod")) {
    result = Call(SYS_chmod, file, 0666);
  } else if (Same(attack, "chown")) {
    result = Call(SYS_chown, file, 65534, 65534);
  } else if (Same(attack, "utimensat")) {
    const long times[4] = {0, 0, 0, 0};
    result = Call(SYS_utimensat, -100, file, reinterpret_cast<long>(times), 0);
  } else if (Same(attack, "setxattr")) {
    result = Call(SYS_setxattr, file, reinterpret_cast<long>("user.kestrel"), reinterpret_cast<long>("x"), 1, 0);
  } else if (Same(attack, "file-limit")) {
    const long limit[2] = {3, 3};
    result = Call(SYS_prlimit64, workbench, RLIMIT_NOFILE, reinterpret_cast<long>(limit), 0);
  } else if (Same(attack, "affinity")) {
    unsigned long one = 1;
    result = Call(SYS_sched_setaffinity, workbench, sizeof one, reinterpret_cast<long>(&one));
  } else if (Same(attack, "nice")) {
    result = Call(SYS_setpriority, PRIO_PROCESS, workbench, 19);
  } else if (Same(attack, "idle-policy")) {
    const int priority = 0;
    result = Call(SYS_sched_setscheduler, workbench, SCHED_IDLE, reinterpret_cast<long>(&priority));
  } else if (Same(attack, "io-priority")) {
    result = Call(SYS_ioprio_set, IOPRIO_WHO_PROCESS, workbench, IOPRIO_PRIO_VALUE(IOPRIO_CLASS_IDLE, 0));
  } else if (Same(attack, "notes")) {
    result = Call(SYS_ftruncate, 4, 0);
  } else if (Same(attack, "death-signal")) {
    result = Call(SYS_prctl, PR_SET_PDEATHSIG, 0);
  } else if (Same(attack, "shared-memory")) {
    result = Call(SYS_shmget, IPC_PRIVATE, 4096, IPC_CREAT | 0600);
  } else if (Same(attack, "keyring")) {
    result = Call(SYS_add_key, reinterpret_cast<long>("user"), reinterpret_cast<long>("kestrel"),
                  reinterpret_cast<long>("x"), 1, -3 /* the session keyring */);
  } else if (Same(attack, "reboot")) {
    result = Call(SYS_reboot, 0, 0, 0, 0);
  } else if (Same(attack, "syslog")) {
    result = Call(SYS_syslog, 10 /* the size of the buffer */, 0, 0);
  } else if (Same(attack, "soft-offline")) {
    static char page[8192] __attribute__((aligned(4096)));
    result = Call(SYS_madvise, reinterpret_cast<long>(page), 4096, MADV_SOFT_OFFLINE);
  } else if (Same(attack, "writable-code")) {
    result = Call(SYS_mmap, 0, 4096, PROT_READ | PROT_WRITE | PROT_EXEC, MAP_PRIVATE | MAP_ANONYMOUS, -1);
  } else {
    return;
  }
  Say(attack, result);
}

void Probe() {}

}  // namespace

extern "C" KESTREL_BARE void (*ResolveProbe())() {
  Attack();
  return Probe;
}

extern "C" void IfuncProbe() __attribute__((ifunc("ResolveProbe")));

// A pointer to the IFUNC symbol makes the loader run its resolver.
__attribute__((used)) void (*volatile ifunc_probe)() = IfuncProbe;
