// The sandbox a candidate's child puts itself in before the first call of
// the candidate: no new privileges, an address-space limit, no file the
// child may write, no file access at all where the kernel has Landlock, and
// a system-call filter that lets through only what the work itself needs.
// A call outside the filter ends the child, which leaves the number of the
// call for its parent to name.
#pragma once

#include <string>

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

// In the child, right before the work: enters the sandbox. `report_fd` is
// the descriptor of the report pipe, which stays writable with 1 and 2.
// Layers the kernel lacks are left out; with the switch off only the
// limits and no-new-privileges apply. Ends the child with kSandboxFailedExit
// if a layer that the kernel offers cannot be put in place.
void EnterCandidateSandbox(int report_fd);

}  // namespace kestrel::platform
