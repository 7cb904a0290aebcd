// The sandbox a candidate's child is in before the first call of the
// candidate, in two steps around the exec of the candidates' program: before
// it, in the workbench's own code, no new privileges, no capabilities, the
// limits, Landlock with nothing but reading and executing the program and
// its libraries, and the allow-list of system calls (what the loader, the C
// library's start and the work need); in the program, before any
// initialiser of its own, a tighter filter on top. Nothing the program does
// can loosen the first. A call outside them ends the child, which leaves the
// number of the call for its parent to name.
#pragma once

#include <linux/filter.h>

#include <string>
#include <vector>

namespace kestrel::platform {

// The exit code of a child whose sandbox refused a system call; the number
// of the call is in ChildEnd::forbidden_call.
constexpr int kForbiddenCallExit = 123;
// The exit code of a child that could not put in place a layer the kernel
// offers: the candidate must not run less confined than the workbench says.
constexpr int kSandboxFailedExit = 124;

// How far the address space of a sandboxed child may grow past its size
// when it starts.
constexpr unsigned long long kSandboxAddressMargin = 512ull << 20;

// How many sandboxed children may run at once so that, should every one of
// them grow by its whole margin, together they take at most half of the
// memory the system has available now (MemAvailable); at least 1, and
// `wanted` at most. Without an address-space limit (the address sanitizer)
// or without /proc/meminfo, `wanted`.
int SandboxedChildrenThatFit(int wanted);

// What this kernel offers, probed once.
struct SandboxSupport {
  bool seccomp = false;  // seccomp-bpf filters
  int landlock_abi = 0;  // 0: no Landlock
};
const SandboxSupport& ProbeSandbox();

// One line for the system report, for example "Candidate sandbox: seccomp
// filter yes, Landlock ABI 2, address-space limit yes, no new privileges
// yes, no capabilities yes".
std::string SandboxSummary();

// What the workbench says once on standard error: the layers the kernel
// lacks, and that KESTREL_SANDBOX (which switched the sandbox off once) is
// not taken; empty when all is in place.
std::string SandboxWarning();

// The name of system call `number` on this machine ("openat"), or its
// number where it has none.
std::string SystemCallName(int number);

// What a child needs to enter the sandbox and then exec `program`: the
// program itself and the folders of the shared libraries its loader maps
// (those this process has loaded), readable and executable under Landlock.
// Taken before the fork, where allocating is safe.
struct ExecSandbox {
  std::string program;
  std::vector<std::string> readable;  // read and execute, beneath each
  // The allow-list of system calls as a BPF program, built here so that
  // the child loads it without allocating (empty without seccomp).
  std::vector<sock_filter> allow_list;
};
ExecSandbox PrepareExecSandbox(const std::string& program);

// In the child, right before it execs sandbox.program: no file written
// (RLIMIT_FSIZE 0), no core file, an address-space limit (kSandboxAddressMargin
// over its size), no-new-privileges, every capability dropped, a Landlock
// ruleset that grants reading and executing the program and its libraries
// and nothing else, and the allow-list of system calls, built here: the
// exec, the loader and the C library's start, and the work's own calls;
// the process-wide settings (limits, affinity, priority, I/O priority) of
// the child itself only, its priority only lowered (to nice 19) and its
// policy only made idle; memory never writable and executable at once; madvise with the
// allocator's advice only; no prctl but reading and no-new-privileges,
// dumpable off and a filter; anything else traps (SIGSYS). Descriptor 5 is
// left open on /proc/self/statm, so that the program can measure its size.
// Ends the child with kSandboxFailedExit when a layer the kernel offers
// cannot be put in place.
void EnterSandboxBeforeExec(const ExecSandbox& sandbox);

// How the program a child exec'd was started.
enum class ProgramStart {
  FromWorkbench,  // by EnterSandboxBeforeExec: the report pipe on 3
  ByHand,         // from a shell: the program sandboxes itself from scratch
  Debugging,      // by a person at a terminal, to debug: no sandbox at all
};

// In that program, before any code of its own (static constructors
// included): from the workbench, the address-space limit measured on the
// program itself, its memory closed to other processes, and the system-call
// filter that lets through only what the work needs (writes on 1, 2 and
// the report pipe on 3, memory never executable, signal set-up, clocks,
// futex, pause, signals to itself; stdio's probes fail with an error,
// anything else ends the process through SIGSYS, its number noted for the
// parent). By hand, the same filter, no-new-privileges and a Landlock
// ruleset without any access (the output may still go to a file the user
// redirected it to). Debugging, only no core file. Ends the process with
// kSandboxFailedExit if a layer that the kernel offers cannot be put in
// place.
void EnterProgramSandbox(ProgramStart start);

}  // namespace kestrel::platform
