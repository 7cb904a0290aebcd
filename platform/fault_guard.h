// Turns a fault signal (SIGSEGV, SIGBUS, SIGILL, SIGFPE) raised while guarded
// code runs into a C++ exception, so a broken candidate fails its test
// instead of killing the workbench. A fault outside any guard keeps the
// default behaviour: the process dies, as any real bug should.
#pragma once

#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>

namespace kestrel::platform {

class FaultError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Runs fn(context) under a guard. A fault inside it is thrown from here as a
// FaultError with a message such as "Access violation at address 0x... reading
// address 0x...". Exceptions thrown by fn pass through unchanged. Guards nest.
// Arm one guard around a whole loop of calls where the semantics allow: the
// cost is paid once per guard, not per call.
void RunGuarded(void (*fn)(void*), void* context);

template <class F>
void Guarded(F&& f) {
  using Fn = std::remove_reference_t<F>;
  RunGuarded([](void* c) { (*static_cast<Fn*>(c))(); }, &f);
}

}  // namespace kestrel::platform
