// Whole pages of memory whose access can be switched off and on again: the
// guard pages that catch a candidate reading outside its string.
#pragma once

#include <cstddef>
#include <stdexcept>

namespace kestrel::platform {

// The page size the guard-page tests lay their strings out against.
constexpr std::size_t kGuardPageSize = 4096;

// A refused memory operation, carrying errno and its text.
class OSError : public std::runtime_error {
 public:
  OSError(int code, const char* operation);
  int code() const { return code_; }

 private:
  int code_;
};

// A page-aligned block of `pages` pages of kGuardPageSize bytes, readable and
// writable, owned by this object and unmapped when it goes.
class PageBlock {
 public:
  explicit PageBlock(std::size_t pages);
  ~PageBlock();
  PageBlock(const PageBlock&) = delete;
  PageBlock& operator=(const PageBlock&) = delete;

  char* page(std::size_t index) const { return base_ + index * kGuardPageSize; }
  std::size_t pages() const { return pages_; }

 private:
  char* base_;
  std::size_t pages_;
};

// Makes one page of a block inaccessible for as long as this object lives,
// then readable and writable again. Never executable: nothing placed in these
// pages is code. A refused change throws OSError from the constructor; the
// restore in the destructor cannot throw (the block is unmapped anyway).
class InaccessiblePage {
 public:
  explicit InaccessiblePage(char* page);
  ~InaccessiblePage();
  InaccessiblePage(const InaccessiblePage&) = delete;
  InaccessiblePage& operator=(const InaccessiblePage&) = delete;

  // Restores access now, throwing OSError on refusal; the destructor then
  // has nothing left to do.
  void Restore();

 private:
  char* page_;
  bool protected_;
};

}  // namespace kestrel::platform
