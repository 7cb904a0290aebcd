/*
 * Turns strings, exceptions and failed cases into the text of failure lines. The FixedText members
 * append through Char to a buffer the caller supplies and use no std::string, which lets the
 * contract check build its line after a fault with them. QuotedBytes wraps the same Quoted, so
 * both routes escape bytes alike. DescribeString and ExceptionDetail supply pieces that callers
 * put into a FailureLine, and FailureText joins its fields into one line.
 */
#include "validation/failure_text.h"

#include <new>

#include "platform/fault_guard.h"
#include "sysinfo/cpu_features.h"
#include "sysinfo/instruction_sets.h"

namespace kestrel {

std::string QuotedBytes(const char* p, std::size_t n) {
  // Worst case: every byte becomes four characters, plus the two quotes, so 3 bytes need at most
  // 14. The resize below cuts the unused rest.
  std::string text(4 * n + 2, '\0');
  FixedText fixed(text.data(), text.size());
  fixed.Quoted(p, n);
  text.resize(fixed.used());
  return text;
}

FixedText& FixedText::Put(const char* text) {
  while (*text != '\0') Char(*text++);
  return *this;
}

FixedText& FixedText::Put(const char* p, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) Char(p[i]);
  return *this;
}

FixedText& FixedText::Number(uint32_t n) {
  char digits[12];
  std::size_t count = 0;
  // Digits come out lowest first and are written back in reverse; testing at the end makes 0 print
  // as "0". The largest uint32_t has 10 digits, so 12 places suffice.
  do {
    digits[count++] = static_cast<char>('0' + n % 10);
    n /= 10;
  } while (n != 0);
  while (count > 0) Char(digits[--count]);
  return *this;
}

FixedText& FixedText::Quoted(const char* p, std::size_t n) {
  Char('"');
  for (std::size_t i = 0; i < n; ++i) {
    // Unsigned, so that a byte such as 0xE9 gives the table indexes 14 and 9 rather than a
    // negative one.
    const auto byte = static_cast<unsigned char>(p[i]);
    if (byte < 0x20 || byte >= 0x7F || byte == '\\' || byte == '"') {
      Char('\\');
      Char('x');
      Char("0123456789ABCDEF"[byte >> 4]);
      Char("0123456789ABCDEF"[byte & 0xF]);
    } else {
      Char(static_cast<char>(byte));
    }
  }
  Char('"');
  return *this;
}

std::string DescribeString(CountedString s) {
  // A long string shows its start and its end; the length says the rest.
  constexpr int32_t kHead = 160;
  constexpr int32_t kTail = 40;
  if (s == nullptr) return "null";
  const int32_t n = LengthField(s);
  // Must precede the casts to size_t, which would turn a negative length into a huge one.
  if (n < 0) return "a string whose length field reads " + std::to_string(n);
  const std::string length = " (" + std::to_string(n) + (n == 1 ? " byte)" : " bytes)");
  // 200 bytes are shown whole; 201 lose just the one between head and tail.
  if (n <= kHead + kTail) return QuotedBytes(s, static_cast<std::size_t>(n)) + length;
  return QuotedBytes(s, kHead) + "..." + QuotedBytes(s + n - kTail, kTail) + length;
}

std::string ExceptionDetail(const std::exception_ptr& error) {
  if (error == nullptr) return "";
  try {
    // Rethrowing is how the stored exception's type is found; bad_alloc derives from
    // std::exception, so its handler has to come first.
    std::rethrow_exception(error);
  } catch (const platform::FaultError& fault) {
    const platform::FaultFacts& facts = fault.facts();
    std::string text = fault.what();
    if (facts.code_length > 0) {
      const std::vector<std::string> has = ExtendedCpuFeatures();
      text += ": " + IllegalInstructionNote(facts.code, facts.code_length, has, ExtendedCpuFeatureText(has));
    }
    return text;
  } catch (const std::bad_alloc&) {
    return "out of memory (std::bad_alloc)";
  } catch (const std::exception& e) {
    return std::string("raised: ") + e.what();
  } catch (...) {
    return "raised an exception that is no std::exception";
  }
}

std::string FailureText(const FailureLine& line) {
  std::string text = "Failed " + line.check;
  std::string parts;
  const auto add = [&parts](const std::string& part) {
    if (part.empty()) return;
    if (!parts.empty()) parts += ", ";
    parts += part;
  };
  // Only the bare word matches: a string with these characters arrives quoted.
  if (line.input == "null") {
    add("input null" + (line.placement.empty() ? std::string() : " (" + line.placement + ")"));
  } else if (!line.input.empty()) {
    std::string input = "input " + line.input;
    if (!line.placement.empty()) {
      // The placement goes inside the length's parentheses when there are
      // any: "input "A" (1 byte, heap string, count 1)".
      if (!input.empty() && input.back() == ')') {
        input.insert(input.size() - 1, ", " + line.placement);
      } else {
        input += " (" + line.placement + ")";
      }
    }
    add(input);
  } else if (!line.placement.empty()) {
    add("input " + line.placement);
  }
  if (!line.expected.empty()) add("expected " + line.expected);
  if (!line.actual.empty()) add("actual " + line.actual);
  add(line.detail);
  if (!parts.empty()) text += ": " + parts;
  return text;
}

}  // namespace kestrel
