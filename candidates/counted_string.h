// The reference-counted, length-prefixed byte string that every Trim candidate
// takes and returns. Hand-written candidates read the header and characters
// directly and call or jump into these operations with their arguments in
// registers (System V: RDI, RSI, RDX, RCX), so the layout and the C linkage
// are part of the contract.
//
//   handle - 8: int32 reference count (-1 marks a literal in read-only memory)
//   handle - 4: int32 length
//   handle    : length characters, then a zero byte
//
// The storage after the first character is the length plus one (the zero
// byte) rounded up to a whole multiple of 4 bytes, StorageBytes(length): one
// to four bytes behind the last character, the zero byte included. A
// candidate may read every byte of it: a step that examines four bytes at
// once, starting at a character, runs up to three bytes past the last
// character without leaving the block. Nothing before the header and nothing past the storage is read: the
// contract check places strings right after and right before inaccessible
// pages at exactly those bounds. (Tests 13 and 18 of the validation suite lay
// strings out by hand with no storage behind the last character at all.)
#pragma once

#include <cstddef>
#include <cstdint>

using CountedString = char*;

extern "C" {

int32_t StringLength(CountedString s);
// Pointer to the first character; for null, a pointer to a static zero byte.
const char* StringChars(CountedString s);
// n <= 0 gives null; otherwise fresh storage, count 1, length n, terminator 0.
CountedString StringNew(int32_t n);
void StringRelease(CountedString s);
void StringClear(CountedString* var);
// Shares the source (count + 1); a literal source is copied instead.
void StringAssign(CountedString* var, CountedString src);
// As StringAssign, but a literal source is shared directly, count untouched.
void StringAssignLocal(CountedString* var, CountedString src);
// The new string is complete before the old value is released, so p may
// point into the variable's own storage.
void StringFromChars(CountedString* var, const char* p, int32_t n);
// 1-based index, clamped; never shares the source.
void StringCopy(CountedString s, int32_t index, int32_t count, CountedString* dest);
void StringSetLength(CountedString* var, int32_t n);
// Overlap-safe in both directions; nothing for count <= 0 or src == dst.
void MoveBytes(const void* src, void* dst, int32_t count);

}  // extern "C"

namespace kestrel {

constexpr int32_t kLiteralCount = -1;

// How many blocks the string operations have allocated and not yet freed, in
// this process: what the contract check compares before and after a call to
// find a candidate that leaks its old result or frees one block too many.
// Kept without atomic read-modify-writes (they would slow every allocation
// the benchmarks time), so it is exact in a process whose strings one thread
// allocates and frees, as a candidate's child does.
int64_t LiveStringBlocks();

// Where the string operations take their blocks from: malloc, unless a check
// puts its own source in place for a while (the contract check lays each
// result out against an inaccessible page). A block is released to the
// source that owns it, so blocks from before, beside or after the source's
// time still go back to malloc. The source belongs to one thread's checks,
// like the counts above.
struct StringBlockSource {
  // A block of `bytes` bytes, or null for none (malloc then serves it).
  void* (*allocate)(void* context, std::size_t bytes);
  // Whether block came from allocate, and its release.
  bool (*owns)(void* context, const void* block);
  void (*release)(void* context, void* block);
  void* context;
};
// nullptr puts malloc back. The source must outlive the blocks it owns.
void SetStringBlockSource(const StringBlockSource* source);

// A string laid out by hand (the guard-page placements of the validation
// suite) may put its header at any address, so the header fields are accessed
// as under-aligned integers: plain loads on x86-64, and the count still
// changes with one locked instruction.
using HeaderField = int32_t __attribute__((aligned(1)));

inline HeaderField& RefCountField(CountedString s) { return *reinterpret_cast<HeaderField*>(s - 8); }
inline HeaderField& LengthField(CountedString s) { return *reinterpret_cast<HeaderField*>(s - 4); }
// The length field read inline, 0 for null: how the portable candidates read
// the length without a call.
inline int32_t LengthOf(CountedString s) { return s == nullptr ? 0 : LengthField(s); }
inline int32_t RefCount(CountedString s) {
  return s == nullptr ? 0 : __atomic_load_n(&RefCountField(s), __ATOMIC_RELAXED);
}

// Bytes of storage after the first character for a string of n characters.
constexpr std::size_t StorageBytes(std::size_t n) { return (n + 1 + 3) & ~std::size_t{3}; }

// A constant string in read-only memory with count -1. Declare one with
//   static constexpr auto kA = kestrel::MakeLiteral("A");
// and pass kA.handle(). Writing into it faults.
template <std::size_t N>
struct LiteralBlock {
  int32_t count;
  int32_t length;
  char chars[StorageBytes(N - 1)];
  CountedString handle() const { return const_cast<char*>(chars); }
};

template <std::size_t N>
consteval LiteralBlock<N> MakeLiteral(const char (&text)[N]) {
  LiteralBlock<N> block{kLiteralCount, static_cast<int32_t>(N - 1), {}};
  for (std::size_t i = 0; i + 1 < N; ++i) block.chars[i] = text[i];
  return block;
}

// Owning handle for harness code: releases its reference when it goes.
class StringVar {
 public:
  StringVar() = default;
  explicit StringVar(CountedString s) { StringAssign(&value_, s); }
  StringVar(const char* p, int32_t n) { StringFromChars(&value_, p, n); }
  StringVar(const StringVar& other) { StringAssign(&value_, other.value_); }
  StringVar& operator=(const StringVar& other) {
    StringAssign(&value_, other.value_);
    return *this;
  }
  ~StringVar() { StringClear(&value_); }

  CountedString get() const { return value_; }
  CountedString* address() { return &value_; }
  int32_t length() const { return StringLength(value_); }

 private:
  CountedString value_ = nullptr;
};

}  // namespace kestrel
