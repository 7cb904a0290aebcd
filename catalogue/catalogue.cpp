#include "catalogue/catalogue.h"

#include <cstdint>
#include <utility>

#include "candidates/registration.h"
#include "catalogue/conversion.h"

namespace kestrel {

std::vector<TFunctionEntry> FunctionList;
TrimFunction CurrentFunction = nullptr;

namespace {

// The module whose registration function runs, as the start-up list says.
std::string registering_fingerprint;
const FunctionFingerprint* registering_functions = nullptr;

std::string FingerprintOf(const std::string& name) {
  for (const FunctionFingerprint* function = registering_functions; function != nullptr && function->symbol != nullptr;
       ++function) {
    if (name == function->symbol) return function->fingerprint;
  }
  return registering_fingerprint;
}

}  // namespace

void SetRegisteringModule(const char* fingerprint, const FunctionFingerprint* functions) {
  registering_fingerprint = fingerprint;
  registering_functions = functions;
}

void RegisterFunction(const std::string& name, TrimFunction func) {
  TFunctionEntry entry;
  entry.Name = name;
  entry.Func = func;
  entry.Fingerprint = FingerprintOf(name);
  FunctionList.push_back(std::move(entry));
}

char EntryDigit(const TFunctionEntry& entry) { return entry.Digit != 0 ? entry.Digit : AlignmentDigit(entry.Func); }

const std::string& ProgramNameOf(const TFunctionEntry& entry) {
  return entry.ProgramName.empty() ? entry.Name : entry.ProgramName;
}

bool FollowsNameGrammar(const std::string& name) {
  // Trim _ author _ class _ version _ letter, each field non-empty.
  std::vector<std::string> fields(1);
  for (char c : name) {
    if (c == '_') {
      fields.emplace_back();
    } else {
      fields.back() += c;
    }
  }
  if (fields.size() != 5 || fields[0] != "Trim") return false;
  const auto all = [](const std::string& field, auto accepts) {
    if (field.empty()) return false;
    for (char c : field) {
      if (!accepts(c)) return false;
    }
    return true;
  };
  const auto alphanumeric = [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
  };
  const auto digit = [](char c) { return c >= '0' && c <= '9'; };
  return all(fields[1], alphanumeric) && all(fields[2], alphanumeric) && all(fields[3], digit) &&
         fields[3].size() <= 9 && fields[4].size() == 1 && fields[4][0] >= 'a' && fields[4][0] <= 'd';
}

int NthCharPos(char ch, const std::string& s, int n, int start) {
  if (s.empty() || n <= 0 || start <= 0 || start > static_cast<int>(s.size())) return 0;
  int seen = 0;
  for (int pos = start; pos <= static_cast<int>(s.size()); ++pos) {
    if (s[pos - 1] == ch && ++seen == n) return pos;
  }
  return 0;
}

namespace {

// Field k of a name: the text between the (k-1)-th and the k-th underscore.
std::string ExtractField(const std::string& name, int k) {
  const int p = NthCharPos('_', name, k - 1, 1);
  const int q = NthCharPos('_', name, k, 1);
  const int count = q - p - 1;
  if (count < 1 || p < 1) return std::string();
  return name.substr(static_cast<std::size_t>(p), static_cast<std::size_t>(count));
}

// ASCII letters only: the C library's toupper follows the locale, and a
// Turkish one turns the i of "ia32" into a dotted capital I.
std::string UpperCase(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}

// One bubble phase to a fixed point: neighbours swap only when `goes_first`
// says the next entry is strictly ahead, so each phase is stable.
template <class GoesFirst>
void BubblePhase(GoesFirst goes_first) {
  bool exchanged = true;
  while (exchanged) {
    exchanged = false;
    for (std::size_t i = 0; i + 1 < FunctionList.size(); ++i) {
      if (goes_first(FunctionList[i + 1].Name, FunctionList[i].Name)) {
        SwapFunctionEntries(i, i + 1);
        exchanged = true;
      }
    }
  }
}

}  // namespace

std::string ExtractAuthorCode(const std::string& name) { return ExtractField(name, 2); }
std::string ExtractClassTag(const std::string& name) { return ExtractField(name, 3); }

int32_t ExtractVersionNumber(const std::string& name) {
  // Field 4 runs to the fourth underscore; a name without one has no field 4.
  return StrToInt(ExtractField(name, 4));
}

int ClassRank(const std::string& tag) {
  static const char* const kTags[] = {"PAS", "IA32", "MMX", "SSE", "SSE2", "SSE3", "AVX2", "AVX512"};
  const std::string upper = UpperCase(tag);
  for (int rank = 0; rank < static_cast<int>(std::size(kTags)); ++rank) {
    if (upper == kTags[rank]) return rank;
  }
  return -1;
}

void SwapFunctionEntries(std::size_t i, std::size_t j) {
  TFunctionEntry temp = FunctionList[i];
  FunctionList[i] = FunctionList[j];
  FunctionList[j] = std::move(temp);
}

void SortFunctionList() {
  BubblePhase([](const std::string& next, const std::string& current) {
    // Two statements fix the order of the conversions, so that of two bad
    // fields the error always names the current entry's.
    const int32_t current_version = ExtractVersionNumber(current);
    const int32_t next_version = ExtractVersionNumber(next);
    return next_version < current_version;
  });
  BubblePhase([](const std::string& next, const std::string& current) {
    const int next_rank = ClassRank(ExtractClassTag(next));
    const int current_rank = ClassRank(ExtractClassTag(current));
    return next_rank >= 0 && current_rank >= 0 && next_rank < current_rank;
  });
  // std::string compares as unsigned bytes, the shorter prefix first.
  BubblePhase([](const std::string& next, const std::string& current) {
    return ExtractAuthorCode(next) < ExtractAuthorCode(current);
  });
}

char AlignmentDigit(TrimFunction func) {
  const auto address = reinterpret_cast<std::uintptr_t>(func);
  return "0123456789ABCDEF"[address & 0xF];
}

}  // namespace kestrel
