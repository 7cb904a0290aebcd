// Turns a fault signal (SIGSEGV, SIGBUS, SIGILL, SIGFPE) raised while guarded
// code runs into a C++ exception, so a broken candidate fails its test
// instead of killing the workbench. A fault outside any guard keeps the
// default behaviour: the process dies, as any real bug should.
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>

namespace kestrel::platform {

// What the guard saw of a fault, beside its message.
struct FaultFacts {
  int signal = 0;                   // SIGSEGV, SIGBUS, SIGILL or SIGFPE; 0 when unknown
  uintptr_t instruction = 0;        // the faulting instruction's address
  uintptr_t address = 0;            // the address accessed (SIGSEGV, SIGBUS)
  bool writing = false;             // an access violation by a write
  unsigned char code[16] = {};      // SIGILL: the instruction's first bytes
  std::size_t code_length = 0;
};

class FaultError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
  FaultError(const char* message, const FaultFacts& facts) : std::runtime_error(message), facts_(facts) {}
  const FaultFacts& facts() const { return facts_; }

 private:
  FaultFacts facts_;
};

// Runs fn(context) under a guard. A fault inside it is thrown from here as a
// FaultError with a message such as "Access violation at address 0x... reading
// address 0x...". Exceptions thrown by fn pass through unchanged. Guards nest.
// After a fault the caller's x87 environment and MXCSR are back as they were
// when the guard was armed, and fn's frames are left without unwinding: keep
// objects with destructors outside fn. A stack overflow in fn is caught too
// (each thread that arms a guard gets an alternate signal stack).
// Arming costs no system call after a thread's first guard; still, arm one
// guard around a whole loop of calls where the semantics allow.
void RunGuarded(void (*fn)(void*), void* context);

// In a child process whose work must not go on after a fault that may have
// interrupted a lock: from now on a fault inside a guard whose instruction
// lies in a shared library (the C library's allocator, say, which faults
// while it holds its lock on a heap the candidate corrupted) calls
// end(message) instead of returning into the guard, where the recovery's
// own allocation could wait on that lock for ever. end runs in the signal
// handler: it must be async-signal-safe and must not return. Faults in the
// program's own code (the candidates') recover as before.
// The libraries are those NoteLibraryCode saw last.
using FaultEnd = void (*)(const char* message);
void EndOnFaultsInLibraries(FaultEnd end);

// While on, an abort (SIGABRT: the C library's answer to a heap it finds
// corrupted, or a candidate's own abort) raised while a guard is armed
// calls the end set above too, with "Aborted (SIGABRT)", so the child says
// which work it was in. Off, the abort ends the process as ever.
void EndOnAbort(bool on);

// Notes where the shared libraries' code lies, for EndOnFaultsInLibraries.
// Called before a fork: in the child, after a fork of a process with
// threads, the dynamic loader's lock may be held by a thread that is gone.
void NoteLibraryCode();

// In a child whose signal handlers were all reset: installs the guard's
// handlers again if they had been installed (so a guard armed later works).
void ReinstallFaultHandlers();

template <class F>
void Guarded(F&& f) {
  using Fn = std::remove_reference_t<F>;
  RunGuarded([](void* c) { (*static_cast<Fn*>(c))(); }, &f);
}

}  // namespace kestrel::platform
