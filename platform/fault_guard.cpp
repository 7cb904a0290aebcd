#include "platform/fault_guard.h"

#include <fenv.h>
#include <link.h>
#include <setjmp.h>
#include <signal.h>
#include <sys/mman.h>
#include <ucontext.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <mutex>

namespace kestrel::platform {
namespace {

constexpr int kFaultSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE};
constexpr std::size_t kMessageSize = 160;

// One armed guard. It lives in RunGuarded's frame; the handler writes the
// message and jumps back into that frame.
struct GuardFrame {
  sigjmp_buf jump;
  GuardFrame* previous;
  char message[kMessageSize];
  FaultFacts facts;
};

// The innermost armed guard of this thread. Initial-exec TLS so the signal
// handler reads it without a call into the dynamic loader.
__attribute__((tls_model("initial-exec"))) thread_local GuardFrame* tls_top = nullptr;

struct sigaction previous_actions[NSIG];
std::once_flag install_once;
bool installed = false;

// The executable segments of the shared libraries, and what ends the process
// after a fault inside one of them (EndOnFaultsInLibraries).
struct CodeRange {
  uintptr_t start;
  uintptr_t end;
};
constexpr std::size_t kMaxLibraryRanges = 128;
CodeRange library_ranges[kMaxLibraryRanges];
std::size_t library_range_count = 0;
FaultEnd library_fault_end = nullptr;
char library_fault_message[kMessageSize];
// Set while library_fault_end runs: a fault in it ends the process.
volatile sig_atomic_t ending_after_fault = 0;

bool InLibrary(uintptr_t pc) {
  for (std::size_t i = 0; i < library_range_count; ++i) {
    if (pc >= library_ranges[i].start && pc < library_ranges[i].end) return true;
  }
  return false;
}

int NoteLibrary(dl_phdr_info* info, std::size_t, void*) {
  // The program itself comes first, with an empty name.
  if (info->dlpi_name == nullptr || info->dlpi_name[0] == '\0') return 0;
  for (int i = 0; i < info->dlpi_phnum; ++i) {
    const ElfW(Phdr)& segment = info->dlpi_phdr[i];
    if (segment.p_type != PT_LOAD || (segment.p_flags & PF_X) == 0) continue;
    if (library_range_count == kMaxLibraryRanges) return 1;
    const uintptr_t start = info->dlpi_addr + segment.p_vaddr;
    library_ranges[library_range_count++] = {start, start + segment.p_memsz};
  }
  return 0;
}

// Builds the message in a fixed buffer with no allocation and no stdio: the
// handler may have interrupted malloc or printf.
class MessageWriter {
 public:
  explicit MessageWriter(char* buffer) : buffer_(buffer) {}
  MessageWriter& Text(const char* text) {
    while (*text != '\0' && used_ + 1 < kMessageSize) buffer_[used_++] = *text++;
    buffer_[used_] = '\0';
    return *this;
  }
  MessageWriter& Address(uintptr_t value) {
    char digits[2 + 2 * sizeof(value) + 1];
    digits[0] = '0';
    digits[1] = 'x';
    for (std::size_t i = 0; i < 2 * sizeof(value); ++i) {
      digits[2 + i] = "0123456789ABCDEF"[(value >> (4 * (2 * sizeof(value) - 1 - i))) & 0xF];
    }
    digits[sizeof(digits) - 1] = '\0';
    return Text(digits);
  }

 private:
  char* buffer_;
  std::size_t used_ = 0;
};

const char* FloatingPointText(int code) {
  switch (code) {
    case FPE_INTDIV: return "Integer division by zero";
    case FPE_INTOVF: return "Integer overflow";
    case FPE_FLTDIV: return "Floating point division by zero";
    case FPE_FLTOVF: return "Floating point overflow";
    case FPE_FLTUND: return "Floating point underflow";
    case FPE_FLTRES: return "Inexact floating point result";
    case FPE_FLTINV: return "Invalid floating point operation";
    case FPE_FLTSUB: return "Subscript out of range";
    default: return "Floating point exception";
  }
}

void DescribeFault(int signal, const siginfo_t* info, const ucontext_t* context, char* buffer,
                   FaultFacts* facts = nullptr) {
  const greg_t* registers = context->uc_mcontext.gregs;
  const auto pc = static_cast<uintptr_t>(registers[REG_RIP]);
  const auto address = reinterpret_cast<uintptr_t>(info->si_addr);
  if (facts != nullptr) {
    facts->signal = signal;
    facts->instruction = pc;
    facts->address = signal == SIGSEGV || signal == SIGBUS ? address : 0;
    facts->writing = signal == SIGSEGV && (static_cast<uint64_t>(registers[REG_ERR]) & 0x12) == 0x2;
    facts->code_length = 0;
    // The page of an instruction the processor refused was just fetched
    // from, so it is mapped; the caller names the instruction set from these
    // bytes. Only as far as that page goes: the next may not be there.
    if (signal == SIGILL) {
      const auto* code = reinterpret_cast<const unsigned char*>(pc);
      const uintptr_t page_left = 4096 - (pc & 4095);
      const std::size_t n = page_left < sizeof facts->code ? page_left : sizeof facts->code;
      for (std::size_t i = 0; i < n; ++i) facts->code[i] = code[i];
      facts->code_length = n;
    }
  }
  MessageWriter out(buffer);
  switch (signal) {
    case SIGSEGV: {
      // A fault on the pages just below the stack pointer is the stack
      // running into its guard area.
      const auto sp = static_cast<uintptr_t>(registers[REG_RSP]);
      if ((info->si_code == SEGV_MAPERR || info->si_code == SEGV_ACCERR) && address < sp + 4096 && address + 65536 >= sp) {
        out.Text("Stack overflow at address ").Address(pc).Text(" accessing address ").Address(address);
        break;
      }
      if (info->si_code == SI_KERNEL) {
        // General protection: a non-canonical address or a privileged
        // instruction. The kernel does not report the address.
        out.Text("Access violation at address ").Address(pc).Text(" (general protection fault)");
        break;
      }
      // Page-fault error code: bit 1 set for a write, bit 4 for a fetch.
      const auto error = static_cast<uint64_t>(registers[REG_ERR]);
      const char* access = (error & 0x10) != 0 ? " executing address "
                           : (error & 0x2) != 0 ? " writing address "
                                                : " reading address ";
      out.Text("Access violation at address ").Address(pc).Text(access).Address(address);
      break;
    }
    case SIGBUS:
      out.Text("Bus error at address ").Address(pc).Text(" accessing address ").Address(address);
      break;
    case SIGILL:
      out.Text("Illegal instruction at address ").Address(pc);
      break;
    case SIGFPE:
      out.Text(FloatingPointText(info->si_code)).Text(" at address ").Address(pc);
      break;
    default:
      out.Text("Fault signal at address ").Address(pc);
      break;
  }
}

// No guard on this thread: hand the signal on to whatever was installed
// before, so a fault outside a guard ends the program as it would have.
void PassOn(int signal, siginfo_t* info, void* context) {
  const struct sigaction& before = previous_actions[signal];
  if ((before.sa_flags & SA_SIGINFO) != 0 && before.sa_sigaction != nullptr) {
    before.sa_sigaction(signal, info, context);
    return;
  }
  if (before.sa_handler != SIG_DFL && before.sa_handler != SIG_IGN && before.sa_handler != nullptr) {
    before.sa_handler(signal);
    return;
  }
  const bool sent = info->si_code <= 0;  // by kill or raise, not by an instruction
  if (before.sa_handler == SIG_IGN && sent) return;
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  sigaction(signal, &fallback, nullptr);
  // A faulting instruction runs again on return and now takes the default
  // action (a core dump); a sent signal has to be raised again. SA_NODEFER
  // keeps it unblocked here.
  if (sent) raise(signal);
}

void FaultHandler(int signal, siginfo_t* info, void* context) {
  if (ending_after_fault != 0) {
    // The end itself faulted: no guard may take it back; the default
    // action ends the process when the instruction runs again.
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    sigaction(signal, &fallback, nullptr);
    return;
  }
  GuardFrame* frame = tls_top;
  if (frame == nullptr) {
    PassOn(signal, info, context);
    return;
  }
  const auto* machine = static_cast<const ucontext_t*>(context);
  if (library_fault_end != nullptr && InLibrary(static_cast<uintptr_t>(machine->uc_mcontext.gregs[REG_RIP]))) {
    ending_after_fault = 1;
    DescribeFault(signal, info, machine, library_fault_message);
    library_fault_end(library_fault_message);
  }
  DescribeFault(signal, info, machine, frame->message, &frame->facts);
  // Signal mask untouched: the handler runs with SA_NODEFER and an empty
  // sa_mask, so nothing is blocked that must be unblocked again.
  siglongjmp(frame->jump, 1);
}

// See EndOnAbort: inside a guard, the abort ends the child as a fault in a
// library does; elsewhere it goes on as it would have.
void AbortHandler(int signal) {
  if (ending_after_fault == 0 && library_fault_end != nullptr && tls_top != nullptr) {
    ending_after_fault = 1;
    MessageWriter(library_fault_message).Text("Aborted (SIGABRT)");
    library_fault_end(library_fault_message);
  }
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  sigaction(signal, &fallback, nullptr);
  raise(signal);
}

void InstallHandlers() {
  for (int signal : kFaultSignals) {
    struct sigaction action {};
    action.sa_sigaction = FaultHandler;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_NODEFER;
    sigemptyset(&action.sa_mask);
    sigaction(signal, &action, &previous_actions[signal]);
  }
  installed = true;
}

// Each thread that arms a guard gets an alternate signal stack, so a candidate
// that overflows its stack is caught too. An alternate stack already in place
// (installed by a sanitizer runtime, say) is kept when it is large enough.
class AlternateStack {
 public:
  AlternateStack() {
    if (sigaltstack(nullptr, &previous_) != 0) return;
    if ((previous_.ss_flags & SS_DISABLE) == 0 && previous_.ss_size >= kMinimumSize) return;
    const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    long wanted = sysconf(_SC_MINSIGSTKSZ);
    std::size_t size = kMinimumSize;
    if (wanted > 0 && static_cast<std::size_t>(wanted) * 4 > size) size = static_cast<std::size_t>(wanted) * 4;
    size = (size + page - 1) & ~(page - 1);
    // One inaccessible page below the stack stops a runaway handler.
    void* block = mmap(nullptr, size + page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (block == MAP_FAILED) return;
    mprotect(block, page, PROT_NONE);
    stack_t mine{};
    mine.ss_sp = static_cast<char*>(block) + page;
    mine.ss_size = size;
    if (sigaltstack(&mine, nullptr) != 0) {
      munmap(block, size + page);
      return;
    }
    block_ = block;
    length_ = size + page;
  }
  // Puts back the stack that was there before (whoever installed it may
  // unmap it at thread exit, and must find its own), then frees this one.
  ~AlternateStack() {
    if (block_ == nullptr) return;
    if ((previous_.ss_flags & SS_DISABLE) != 0) {
      stack_t off{};
      off.ss_flags = SS_DISABLE;
      sigaltstack(&off, nullptr);
    } else {
      previous_.ss_flags = 0;
      sigaltstack(&previous_, nullptr);
    }
    munmap(block_, length_);
  }
  AlternateStack(const AlternateStack&) = delete;
  AlternateStack& operator=(const AlternateStack&) = delete;

 private:
  static constexpr std::size_t kMinimumSize = 64 * 1024;
  stack_t previous_{};
  void* block_ = nullptr;
  std::size_t length_ = 0;
};

// Pops the guard whichever way RunGuarded is left: normal return, an
// exception from fn, or the FaultError thrown after a recovery (which pops
// it before the throw).
class ChainLink {
 public:
  explicit ChainLink(GuardFrame& frame) : frame_(frame) {
    frame.previous = tls_top;
    tls_top = &frame;
  }
  ~ChainLink() { Leave(); }
  ChainLink(const ChainLink&) = delete;
  ChainLink& operator=(const ChainLink&) = delete;

  void Leave() {
    if (left_) return;
    tls_top = frame_.previous;
    left_ = true;
  }

 private:
  GuardFrame& frame_;
  bool left_ = false;
};

}  // namespace

void EndOnFaultsInLibraries(FaultEnd end) { library_fault_end = end; }

void EndOnAbort(bool on) {
  struct sigaction action {};
  action.sa_handler = on ? AbortHandler : SIG_DFL;
  action.sa_flags = SA_ONSTACK | SA_NODEFER;
  sigemptyset(&action.sa_mask);
  sigaction(SIGABRT, &action, nullptr);
}

void NoteLibraryCode() {
  library_range_count = 0;
  dl_iterate_phdr(NoteLibrary, nullptr);
}

void ReinstallFaultHandlers() {
  if (installed) InstallHandlers();
}

void RunGuarded(void (*fn)(void*), void* context) {
  std::call_once(install_once, InstallHandlers);
  thread_local AlternateStack alternate_stack;
  (void)alternate_stack;

  // The handler starts with a fresh floating-point state and the jump does
  // not bring the caller's back, so it is saved here and restored after a
  // recovery: x87 control word and environment, MXCSR.
  fenv_t environment;
  fegetenv(&environment);

  GuardFrame frame;
  frame.message[0] = '\0';
  ChainLink link(frame);
  // savemask 0: no system call per guard; the handler leaves the mask alone.
  if (sigsetjmp(frame.jump, 0) == 0) {
    fn(context);
    return;
  }
  // Out of this guard before the throw allocates: in a heap the candidate
  // corrupted, that allocation may fault too, and must reach the guard
  // outside (or end the process), not jump back here for ever.
  link.Leave();
  fesetenv(&environment);
  throw FaultError(frame.message, frame.facts);
}

}  // namespace kestrel::platform
