/*
 * Collects output in a fixed buffer and writes it to the descriptor when the buffer fills or the
 * stream is flushed. The first failure stays in error_, after which Drain writes nothing more and
 * keeps failing.
 */
#include "app/results/checked_output.h"

#include <errno.h>
#include <unistd.h>

namespace kestrel::results {

bool CheckedOutput::Drain() {
  const char* next = pbase();
  while (error_ == 0 && next < pptr()) {
    const ssize_t written = ::write(fd_, next, static_cast<std::size_t>(pptr() - next));
    if (written < 0 && errno == EINTR) continue;
    if (written < 0) error_ = errno;
    // A device that takes nothing would otherwise be asked forever.
    if (written == 0) error_ = EIO;
    // A write may take part of the bytes; the loop goes on with the rest.
    if (written > 0) next += written;
  }
  // Emptied after a failure too, so overflow and sync never retry old bytes.
  setp(buffer_.data(), buffer_.data() + buffer_.size());
  return error_ == 0;
}

CheckedOutput::int_type CheckedOutput::overflow(int_type c) {
  if (!Drain()) return traits_type::eof();
  // An eof argument asks for the flush alone; not_eof turns it into a value that means success.
  if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
  *pptr() = traits_type::to_char_type(c);
  pbump(1);
  return c;
}

int CheckedOutput::sync() { return Drain() ? 0 : -1; }

}  // namespace kestrel::results
