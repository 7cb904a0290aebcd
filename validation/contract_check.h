// The contract check: what the eighteen tests leave out, tried on every
// short string. Every length from 0 to a bound (130 by default), every split
// into leading blanks, body and trailing blanks, with every blank value
// (0 to 32) turning up at every place; each string laid out twice, with its
// header right after an inaccessible page and with the end of its storage
// right before one; and each call made with the result variable null,
// holding its own earlier result alone, holding a literal, and holding a
// share of the input. After each call the result, the input's bytes and
// reference count, the result's count, the string blocks alive, and the
// registers and floating-point controls the calling convention protects are
// checked. Every string the candidate allocates ends right before an
// inaccessible page, with checked canary bytes in front of its header. The
// check stops at the first case that fails.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "candidates/trim_contract.h"
#include "validation/failure_text.h"

namespace kestrel {

// The cases that catch a fault: each failure names one.
inline constexpr char kContractReadBeforeHeader[] = "read before the header";
inline constexpr char kContractReadPastEnd[] = "read past the end of the storage";
inline constexpr char kContractWroteInput[] = "write into the input";
inline constexpr char kContractInputCount[] = "reference count of the input";
inline constexpr char kContractWrongResult[] = "wrong result";
inline constexpr char kContractResultCount[] = "reference count of the result";
inline constexpr char kContractLeak[] = "leak";
inline constexpr char kContractOverRelease[] = "block released once too often";
inline constexpr char kContractIllegalInstruction[] = "illegal instruction";
inline constexpr char kContractFault[] = "fault";
inline constexpr char kContractRaised[] = "exception";
inline constexpr char kContractRegisters[] = "registers or floating-point state not kept";
inline constexpr char kContractWrotePastResult[] = "wrote past the end of the result's storage";
inline constexpr char kContractReadPastResult[] = "read past the end of the result's storage";
inline constexpr char kContractWroteBeforeResult[] = "wrote in front of the result's header";

// Where the input lies.
enum class ContractPlacement { kAfterGuardPage, kBeforeGuardPage };
// What the result variable holds when the candidate is called.
enum class ContractResult { kNull, kOwnEarlier, kLiteral, kShareOfInput };

struct ContractParameters {
  int32_t max_length = 130;  // every length from 0 to this
};

struct ContractFailure {
  std::string check;  // one of the kContract... texts
  int32_t length = 0, lead = 0, trail = 0;
  ContractPlacement placement = ContractPlacement::kAfterGuardPage;
  ContractResult result = ContractResult::kNull;
  FailureLine line;   // the line for standard error, its check included
};

// Runs the check on func; nothing when every case passed. Runs in the
// calling process under the fault guard: a candidate's child runs it.
std::optional<ContractFailure> RunContractCheck(TrimFunction func, const ContractParameters& parameters = {});

// Which check Validate and Validate All run, chosen by KESTREL_CHECK: unset,
// empty or "suite" the eighteen tests, "contract" the contract check, "all"
// both.
enum class ValidationCheck { kSuite, kContract, kAll };
inline constexpr char kCheckVariable[] = "KESTREL_CHECK";
// Nothing for any other value.
std::optional<ValidationCheck> ParseValidationCheck(const std::string& value);
// What refuses such a value, naming the values taken.
std::string UnknownCheckNote(const std::string& value);

// The failure line for a child that a fault inside the C library (or its
// abort on a heap it finds corrupted) ends during the check: "Failed
// contract check, fault inside the C library after the candidate's call:
// input ... (the case), <fault>". Writes at most size bytes into buffer and
// returns the length; 0 outside a check. Async-signal-safe.
std::size_t ContractFailureLineAfterFault(char* buffer, std::size_t size, const char* fault);

// How many calls the check makes when every case passes.
int64_t ContractCaseCount(const ContractParameters& parameters = {});

}  // namespace kestrel
