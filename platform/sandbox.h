// The sandbox a candidate's child is in before the first call of the
// candidate, in two steps around the exec of the candidates' program: before
// it, no new privileges, the limits, Landlock with nothing but reading and
// executing the program and its libraries, and a first filter; in the
// program, before any of its own code, the filter that lets through only
// what the work itself needs. A call outside it ends the child, which
// leaves the number of the call for its parent to name.
#pragma once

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
constexpr unsigned long long kSandboxAddressMargin = 1ull << 30;

// What this kernel offers, probed once.
struct SandboxSupport {
  bool seccomp = false;  // seccomp-bpf filters
  int landlock_abi = 0;  // 0: no Landlock
};
const SandboxSupport& ProbeSandbox();

// KESTREL_SANDBOX=off: candidates run without the filter and Landlock, for
// an author who debugs a candidate under a debugger.
bool SandboxSwitchedOff();

// One line for the system report, for example "Candidate sandbox: seccomp
// filter yes, Landlock ABI 2, address-space limit yes, no new privileges
// yes".
std::string SandboxSummary();

// What the workbench says once on standard error: the layers the kernel
// lacks, or that the sandbox is switched off; empty when all is in place.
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
};
ExecSandbox PrepareExecSandbox(const std::string& program);

// In the child, right before it execs sandbox.program: no file written
// (RLIMIT_FSIZE 0), no core file, an address-space limit (kSandboxAddressMargin
// over its size), no-new-privileges, a Landlock ruleset that
// grants reading and executing the program and its libraries and nothing
// else, and a first system-call filter that lets the exec and the loader
// through and refuses (with EPERM) starting a process, networking, tracing
// and signals to others. The program tightens it with EnterProgramSandbox
// before any of its own code runs. Descriptor 5 is left open on
// /proc/self/statm, so that the program can measure its size.
void EnterSandboxBeforeExec(const ExecSandbox& sandbox);

// How the program a child exec'd was started.
enum class ProgramStart {
  FromWorkbench,  // by EnterSandboxBeforeExec: the report pipe on 3
  ByHand,         // from a shell: the program sandboxes itself from scratch
};

// In that program, before any code of its own (static constructors
// included): the address-space limit measured on the program itself, and
// the system-call filter that lets through only what the work needs
// (writes on 1, 2 and the report pipe on 3, memory never executable,
// signal set-up, clocks, futex, signals to itself; stdio's probes fail
// with an error, anything else ends the process through SIGSYS, its number
// noted for the parent); started by hand, also no-new-privileges and a
// Landlock ruleset without any access (the output may still go to a file
// the user redirected it to). With the switch off, only the limits. Layers
// the kernel lacks are left out; ends the process with kSandboxFailedExit
// if a layer that the kernel offers cannot be put in place.
void EnterProgramSandbox(ProgramStart start);

}  // namespace kestrel::platform
