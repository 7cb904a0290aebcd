#include "validation/contract_check.h"

#include <csignal>
#include <cstring>
#include <exception>
#include <vector>

#include "platform/fault_guard.h"
#include "platform/page_protection.h"
#include "validation/candidate_calls.h"
#include "validation/result_pages.h"

namespace kestrel {
namespace {

using platform::InaccessiblePage;
using platform::kGuardPageSize;
using platform::PageBlock;

constexpr auto kLiteralResult = MakeLiteral("an earlier literal");

// Bytes compared around the string on each call: a write just outside it is
// a write into the input as much as one inside.
constexpr std::size_t kMargin = 16;
// What surrounds the string and fills the storage behind its zero byte:
// significant, so a candidate that takes them for characters gets a wrong
// result.
constexpr char kFiller = '#';

constexpr ContractPlacement kPlacements[] = {ContractPlacement::kAfterGuardPage, ContractPlacement::kBeforeGuardPage};
constexpr ContractResult kResults[] = {ContractResult::kNull, ContractResult::kOwnEarlier, ContractResult::kLiteral,
                                       ContractResult::kShareOfInput};

// Blank values turn with the position and the split, so that every value
// from 0 to 32 lands on every place over the splits of one length.
char Blank(int32_t j, int32_t turn) { return static_cast<char>((j + turn) % 33); }
char Significant(int32_t j, int32_t n) { return static_cast<char>(33 + (j * 37 + n) % 223); }

// The characters of one case: lead blanks, a body that starts and ends
// significant with a blank at every fourth place inside, trail blanks.
void FillCase(std::vector<char>& chars, int32_t n, int32_t lead, int32_t trail) {
  chars.resize(static_cast<std::size_t>(n));
  const int32_t body = n - lead - trail;
  const int32_t turn = n * 5 + lead * 3 + trail;
  for (int32_t j = 0; j < lead; ++j) chars[static_cast<std::size_t>(j)] = Blank(j, turn);
  for (int32_t j = 0; j < body; ++j) {
    const bool inner_blank = j != 0 && j != body - 1 && j % 4 == 2;
    chars[static_cast<std::size_t>(lead + j)] = inner_blank ? Blank(j, turn) : Significant(j, n);
  }
  for (int32_t j = 0; j < trail; ++j) chars[static_cast<std::size_t>(lead + body + j)] = Blank(j + 7, turn);
}

const char* PlacementWhere(ContractPlacement placement) {
  return placement == ContractPlacement::kAfterGuardPage ? "header right after an inaccessible page"
                                                          : "storage ending right before an inaccessible page";
}

std::string PlacementText(ContractPlacement placement, int32_t count) {
  return std::string(PlacementWhere(placement)) + ", count " + std::to_string(count);
}

const char* ResultText(ContractResult result) {
  switch (result) {
    case ContractResult::kNull: return "result variable null";
    case ContractResult::kOwnEarlier: return "result variable holding its own earlier result, count 1";
    case ContractResult::kLiteral: return "result variable holding a literal";
    case ContractResult::kShareOfInput: return "result variable holding a share of the input";
  }
  return "";
}

// The harness's own floating-point controls, loaded again after a candidate
// that changed them.
struct FloatingPointControls {
  uint16_t x87 = 0;
  uint32_t mxcsr = 0;
  FloatingPointControls() {
    asm volatile("fnstcw %0" : "=m"(x87));
    asm volatile("stmxcsr %0" : "=m"(mxcsr));
  }
};

class ContractRun;
// The check in progress, for the line written after a fault that ends the
// child at once.
const ContractRun* running_check = nullptr;

// The state of the case in progress, outside the guarded loop: a fault
// leaves the loop's frame without unwinding.
struct CaseState {
  int32_t n = 0, lead = 0, trail = 0;
  ContractPlacement placement = ContractPlacement::kAfterGuardPage;
  ContractResult result_kind = ContractResult::kNull;
  CountedString input = nullptr;
  int32_t input_count = 0;
  CountedString result = nullptr;
  CountedString earlier = nullptr;  // the own earlier result handed in
  bool in_call = false;
  bool called = false;              // the candidate has been called for this case
  const char* failed = nullptr;     // the check that failed, or null
  std::string detail;
};

class ContractRun {
 public:
  ContractRun(TrimFunction func, const ContractParameters& parameters)
      : func_(func), parameters_(parameters), block_(4), before_(block_.page(0)), after_(block_.page(3)) {
    std::memset(block_.page(1), kFiller, 2 * kGuardPageSize);
  }

  std::optional<ContractFailure> Run() {
    std::exception_ptr error;
    running_check = this;
    try {
      platform::Guarded([this] { Loop(); });
    } catch (...) {
      error = std::current_exception();
    }
    running_check = nullptr;
    if (error == nullptr && state_.failed == nullptr) return std::nullopt;
    return Failure(error);
  }

  // The case in progress, for ContractFailureLineAfterFault.
  std::size_t LineAfterFault(char* buffer, std::size_t size, const char* fault) const {
    const CaseState& s = state_;
    FixedText text(buffer, size);
    text.Put("Failed contract check, fault inside the C library ")
        .Put(s.in_call ? "during the candidate's call" : s.called ? "after the candidate's call" : "before the candidate's call");
    text.Put(": input ");
    if (s.n == 0) {
      text.Put("null (");
    } else {
      const int32_t body = s.n - s.lead - s.trail;
      text.Quoted(chars_.data(), chars_.size()).Put(" (").Number(static_cast<uint32_t>(s.n));
      text.Put(s.n == 1 ? " byte: " : " bytes: ").Number(static_cast<uint32_t>(s.lead)).Put(" blank, ");
      text.Number(static_cast<uint32_t>(body)).Put(" body, ").Number(static_cast<uint32_t>(s.trail));
      text.Put(" blank, ").Put(PlacementWhere(s.placement)).Put(", count ");
      text.Number(static_cast<uint32_t>(s.input_count)).Put("; ");
    }
    text.Put(ResultText(s.result_kind)).Put("), ").Put(fault != nullptr ? fault : "fault");
    return text.used();
  }

 private:
  // Every case; stops at the first that fails. No locals with destructors.
  void Loop() {
    for (int32_t n = 0; n <= parameters_.max_length; ++n) {
      state_.n = n;
      for (int32_t lead = 0; lead <= n; ++lead) {
        for (int32_t trail = 0; lead + trail <= n; ++trail) {
          // An all-blank string is one case however its blanks split.
          if (lead + trail == n && trail != 0) continue;
          state_.lead = lead;
          state_.trail = lead + trail == n ? 0 : trail;
          FillCase(chars_, n, lead, state_.trail);
          for (ContractPlacement placement : kPlacements) {
            // The null input lies nowhere: one placement is enough.
            if (n == 0 && placement != kPlacements[0]) continue;
            state_.placement = placement;
            for (ContractResult result : kResults) {
              state_.result_kind = result;
              if (!OneCall()) return;
            }
          }
        }
      }
    }
  }

  // Lays out the input, calls the candidate and checks what it did.
  bool OneCall() {
    CaseState& s = state_;
    const int32_t n = s.n;
    const std::size_t storage = StorageBytes(static_cast<std::size_t>(n));
    s.input_count = s.result_kind == ContractResult::kShareOfInput ? 2 : 1;
    char* header = nullptr;
    if (n > 0) {
      header = s.placement == ContractPlacement::kAfterGuardPage ? block_.page(1)
                                                                 : block_.page(3) - storage - 8;
      window_begin_ = s.placement == ContractPlacement::kAfterGuardPage ? header : header - kMargin;
      window_end_ = s.placement == ContractPlacement::kAfterGuardPage ? header + 8 + storage + kMargin
                                                                      : block_.page(3);
      std::memcpy(header, &s.input_count, 4);
      std::memcpy(header + 4, &n, 4);
      std::memcpy(header + 8, chars_.data(), static_cast<std::size_t>(n));
      header[8 + n] = 0;
      std::memset(header + 8 + n + 1, kFiller, storage - static_cast<std::size_t>(n) - 1);
      // The image compared after the call, count field left out.
      image_.assign(window_begin_, window_end_);
      s.input = header + 8;
    } else {
      s.input = nullptr;
    }
    const int64_t baseline = LiveStringBlocks();
    s.earlier = nullptr;
    switch (s.result_kind) {
      case ContractResult::kNull: s.result = nullptr; break;
      case ContractResult::kOwnEarlier: {
        const int32_t m = 1 + (n * 7 + s.lead) % 40;
        StringFromChars(&s.result, nullptr, m);
        std::memset(s.result, 'r', static_cast<std::size_t>(m));
        s.earlier = s.result;
        break;
      }
      case ContractResult::kLiteral: s.result = kLiteralResult.handle(); break;
      case ContractResult::kShareOfInput: s.result = s.input; break;
    }
    s.called = false;
    s.in_call = true;
    // Only what this call and the step below raise counts.
    asm volatile("fnclex");
    CallRecordingPreservedState(func_, s.input, &s.result, &preserved_);
    s.in_call = false;
    s.called = true;
    if (!CheckPreserved()) return false;
    if (!CheckInput(header)) return false;
    if (CountedString broken = result_pages_.TakeBrokenCanary(s.result)) {
      s.failed = kContractWroteBeforeResult;
      s.detail = std::string("the bytes in front of the header of ") +
                 (broken == s.result ? "the result" : "a string the candidate allocated") + " changed";
      return false;
    }
    if (!CheckResult()) return false;
    const bool heap_result = s.result != nullptr && s.result != s.input && s.result != kLiteralResult.handle();
    const int64_t live = LiveStringBlocks();
    const int64_t expected_live = baseline + (heap_result ? 1 : 0);
    if (live != expected_live) {
      s.failed = live > expected_live ? kContractLeak : kContractOverRelease;
      s.detail = std::to_string(live - baseline) + " string blocks more alive after the call than before, " +
                 std::to_string(expected_live - baseline) + " expected";
      return false;
    }
    if (heap_result) StringClear(&s.result);
    s.result = nullptr;
    return true;
  }

  // The registers, direction flag and floating-point controls, as test 12
  // of the suite checks them; the harness's controls come back on a failure.
  bool CheckPreserved() {
    CaseState& s = state_;
    if (!PreservedStateIntact(preserved_)) {
      s.failed = kContractRegisters;
      s.detail = "not kept: " + PreservedStateChanges(preserved_);
    } else if ((RunX87Step() & (kX87InvalidOperation | kX87StackFault)) != 0) {
      s.failed = kContractRegisters;
      s.detail = "the x87 register stack was left in use (MMX without EMMS, or values left on it)";
    } else {
      return true;
    }
    ResetFloatingPointUnit(controls_.x87, controls_.mxcsr);
    return false;
  }

  bool CheckInput(const char* header) {
    CaseState& s = state_;
    if (header == nullptr) return true;
    const char* count_field = header;
    const bool outside_same =
        std::memcmp(window_begin_, image_.data(), static_cast<std::size_t>(count_field - window_begin_)) == 0 &&
        std::memcmp(count_field + 4, image_.data() + (count_field + 4 - window_begin_),
                    static_cast<std::size_t>(window_end_ - count_field - 4)) == 0;
    if (!outside_same) {
      s.failed = kContractWroteInput;
      s.detail = "the bytes of the input or right beside it changed";
      return false;
    }
    int32_t count = 0;
    std::memcpy(&count, count_field, 4);
    const int32_t expected = 1 + (s.result == s.input ? 1 : 0);
    if (count != expected) {
      s.failed = kContractInputCount;
      s.detail = "the input's count reads " + std::to_string(count) + ", " + std::to_string(expected) + " expected";
      return false;
    }
    return true;
  }

  bool CheckResult() {
    CaseState& s = state_;
    const int32_t body = s.n - s.lead - s.trail;
    if (body == 0) {
      if (s.result == nullptr) return true;
      s.failed = kContractWrongResult;
      return false;
    }
    const char* expected = chars_.data() + s.lead;
    if (s.result == nullptr || LengthField(s.result) != body ||
        std::memcmp(s.result, expected, static_cast<std::size_t>(body)) != 0 || s.result[body] != 0) {
      s.failed = kContractWrongResult;
      if (s.result != nullptr && LengthField(s.result) == body && s.result[body] != 0) {
        s.detail = "no zero byte behind the result's characters";
      }
      return false;
    }
    if (s.result != s.input && s.result != kLiteralResult.handle() && RefCountField(s.result) != 1) {
      s.failed = kContractResultCount;
      s.detail = "the result's count reads " + std::to_string(RefCountField(s.result)) + ", 1 expected";
      return false;
    }
    return true;
  }

  // Which case a fault inside the call was caught by; for an access behind
  // a string's storage, `where` says how long it was and at which byte.
  const char* FaultCheck(const std::exception_ptr& error, std::string& where) const {
    try {
      std::rethrow_exception(error);
    } catch (const platform::FaultError& fault) {
      const platform::FaultFacts& facts = fault.facts();
      if (facts.signal == SIGILL) return kContractIllegalInstruction;
      const auto at = reinterpret_cast<const char*>(facts.address);
      if (facts.signal == SIGSEGV) {
        if (const auto hit = result_pages_.GuardHit(at)) {
          where = ", length " + std::to_string(LengthField(hit->handle)) + ", at byte " + std::to_string(hit->offset);
          return facts.writing ? kContractWrotePastResult : kContractReadPastResult;
        }
      }
      if (facts.signal == SIGSEGV && at >= block_.page(0) && at < block_.page(1)) return kContractReadBeforeHeader;
      if (facts.signal == SIGSEGV && at >= block_.page(3) && at < block_.page(4)) return kContractReadPastEnd;
      return kContractFault;
    } catch (...) {
      return kContractRaised;
    }
  }

  ContractFailure Failure(const std::exception_ptr& error) {
    CaseState& s = state_;
    ContractFailure failure;
    std::string where;
    if (error != nullptr) {
      if (s.in_call) {
        failure.check = FaultCheck(error, where);
      } else {
        // The check itself faulted on what the candidate left: a result
        // that is no readable string.
        failure.check = kContractWrongResult;
      }
      failure.line.detail = ExceptionDetail(error);
    } else {
      failure.check = s.failed;
      failure.line.detail = s.detail;
    }
    failure.length = s.n;
    failure.lead = s.lead;
    failure.trail = s.trail;
    failure.placement = s.placement;
    failure.result = s.result_kind;
    failure.line.check = "contract check, " + failure.check + where;
    const int32_t body = s.n - s.lead - s.trail;
    if (s.n == 0) {
      failure.line.input = "null";
    } else {
      failure.line.input = QuotedBytes(chars_.data(), chars_.size()) + " (" + std::to_string(s.n) +
                           (s.n == 1 ? " byte: " : " bytes: ") +
                           std::to_string(s.lead) + " blank, " + std::to_string(body) + " body, " +
                           std::to_string(s.trail) + " blank)";
    }
    failure.line.placement =
        (s.n == 0 ? std::string() : PlacementText(s.placement, s.input_count) + "; ") + ResultText(s.result_kind);
    failure.line.expected =
        body == 0 ? "null"
                  : QuotedBytes(chars_.data() + s.lead, static_cast<std::size_t>(body)) + " (" +
                        std::to_string(body) + (body == 1 ? " byte)" : " bytes)");
    if (error == nullptr || !s.in_call) {
      std::string actual;
      try {
        platform::Guarded([&] { actual = DescribeString(s.result); });
      } catch (...) {
        actual = "no readable string";
      }
      failure.line.actual = actual;
    }
    Release(failure.check);
    return failure;
  }

  // Lets go of what the failed case left, as far as it can be told: a
  // result that lies in the pages or is the literal is dropped, and an
  // earlier result the candidate lost is released.
  void Release(const std::string& check) {
    CaseState& s = state_;
    const char* begin = block_.page(0);
    const char* end = block_.page(4);
    const bool ours = s.result == nullptr || s.result == kLiteralResult.handle() || (s.result >= begin && s.result < end);
    // Only a block that reads as one of the string operations' own, held
    // here alone, is released: any other pointer may be anything.
    bool releasable = false;
    if (!ours && check != kContractOverRelease) {
      try {
        platform::Guarded([&] { releasable = RefCountField(s.result) == 1 && LengthField(s.result) > 0; });
      } catch (...) {
        releasable = false;
      }
    }
    if (releasable) StringClear(&s.result);
    if (check == kContractLeak && s.earlier != nullptr && s.earlier != s.result) StringRelease(s.earlier);
    s.result = nullptr;
  }

  TrimFunction func_;
  ContractParameters parameters_;
  FloatingPointControls controls_;
  PreservedState preserved_{};
  ResultPages result_pages_;
  PageBlock block_;
  InaccessiblePage before_;
  InaccessiblePage after_;
  std::vector<char> chars_;
  std::vector<char> image_;
  const char* window_begin_ = nullptr;
  const char* window_end_ = nullptr;
  CaseState state_;
};

}  // namespace

std::optional<ContractFailure> RunContractCheck(TrimFunction func, const ContractParameters& parameters) {
  ContractRun run(func, parameters);
  return run.Run();
}

std::size_t ContractFailureLineAfterFault(char* buffer, std::size_t size, const char* fault) {
  return running_check != nullptr ? running_check->LineAfterFault(buffer, size, fault) : 0;
}

std::optional<ValidationCheck> ParseValidationCheck(const std::string& value) {
  if (value.empty() || value == "suite") return ValidationCheck::kSuite;
  if (value == "contract") return ValidationCheck::kContract;
  if (value == "all") return ValidationCheck::kAll;
  return std::nullopt;
}

std::string UnknownCheckNote(const std::string& value) {
  return std::string(kCheckVariable) + "=" + QuotedBytes(value.data(), value.size()) +
         " is no check: leave it unset, or set it to \"suite\" (the eighteen tests), \"contract\" (the contract "
         "check) or \"all\" (both)";
}

int64_t ContractCaseCount(const ContractParameters& parameters) {
  int64_t count = 4;  // the null input
  for (int64_t n = 1; n <= parameters.max_length; ++n) count += (n * (n + 1) / 2 + 1) * 2 * 4;
  return count;
}

}  // namespace kestrel
