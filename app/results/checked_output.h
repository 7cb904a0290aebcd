// Standard output that remembers why a write failed. The commands write to
// std::cout as usual; main puts this buffer beneath it, so that a full disk
// or a closed pipe ends the program with the system's reason and exit code
// 1 instead of a cut file and success.
#pragma once

#include <array>
#include <streambuf>

namespace kestrel::results {

class CheckedOutput : public std::streambuf {
 public:
  explicit CheckedOutput(int fd) : fd_(fd) { setp(buffer_.data(), buffer_.data() + buffer_.size()); }
  CheckedOutput(const CheckedOutput&) = delete;
  CheckedOutput& operator=(const CheckedOutput&) = delete;

  // The errno of the first write that failed; 0 while every write succeeded.
  int error() const { return error_; }

 protected:
  int_type overflow(int_type c) override;
  int sync() override;

 private:
  // Writes what the buffer holds; false once a write has failed, after which
  // everything further is dropped.
  bool Drain();

  int fd_;
  int error_ = 0;
  std::array<char, 64 * 1024> buffer_{};
};

}  // namespace kestrel::results
