// The one line that says why a candidate failed, shown on standard error
// whatever the dialog setting: which test, the input quoted with its length
// and where it lay, what was expected and what came back, and for a fault
// the fault guard's own text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>

#include "candidates/counted_string.h"

namespace kestrel {

// The bytes in double quotes, each byte outside printable ASCII (control
// bytes, DEL and everything from 0x80 on), the backslash and the quote as
// \xNN, so the line is plain ASCII and shows every blank.
std::string QuotedBytes(const char* p, std::size_t n);

// null, or the quoted characters and their length: "\x09AB" (3 bytes).
// Reads the string; a caller that cannot trust the pointer reads it under a
// guard.
std::string DescribeString(CountedString s);

// What an exception out of a candidate's call says: the fault guard's text,
// followed for an illegal instruction by the instruction set it needs and
// what this processor has; an exception's own message; or that it was no
// standard exception.
std::string ExceptionDetail(const std::exception_ptr& error);

// The parts of a failure line, in their order.
struct FailureLine {
  std::string check;      // "test 3 (the data set, shared)" or "contract check, read past the end"
  std::string input;      // DescribeString of the input, or empty for none
  std::string placement;  // where the input lay
  std::string expected;   // DescribeString of the expected result, or empty
  std::string actual;     // DescribeString of the actual result, or empty
  std::string detail;     // what else went wrong: a fault's text, a leak
};

// "Failed test 3 (the data set, shared): input \"   !!!!   \" (10 bytes, heap
// string shared with the caller, count 2), expected \"!!!!\" (4 bytes),
// actual \"!!!\" (3 bytes)", each part left out when empty.
std::string FailureText(const FailureLine& line);

// Writes texts, decimal numbers and quoted bytes into a fixed buffer with no
// allocation: the lines a child writes from a signal handler, after a fault
// that may have left the heap unusable.
class FixedText {
 public:
  FixedText(char* buffer, std::size_t size) : buffer_(buffer), size_(size) {}
  FixedText& Put(const char* text);
  FixedText& Put(const char* p, std::size_t n);
  FixedText& Number(uint32_t n);
  // As QuotedBytes.
  FixedText& Quoted(const char* p, std::size_t n);
  std::size_t used() const { return used_; }

 private:
  void Char(char c) {
    if (used_ < size_) buffer_[used_++] = c;
  }
  char* buffer_;
  std::size_t size_;
  std::size_t used_ = 0;
};

}  // namespace kestrel
