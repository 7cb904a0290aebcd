#include "candidates/counted_string.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace {

constexpr std::size_t kHeaderBytes = 8;
const char kEmptyText[1] = {0};

char* BlockOf(CountedString s) { return s - kHeaderBytes; }

const kestrel::StringBlockSource* block_source = nullptr;

void* TakeBlock(std::size_t bytes) {
  if (block_source != nullptr) {
    if (void* block = block_source->allocate(block_source->context, bytes)) return block;
  }
  return std::malloc(bytes);
}

bool SourceOwns(const void* block) {
  return block_source != nullptr && block_source->owns(block_source->context, block);
}

void GiveBack(void* block) {
  if (SourceOwns(block)) {
    block_source->release(block_source->context, block);
  } else {
    std::free(block);
  }
}

// See LiveStringBlocks: relaxed loads and stores, never a locked add.
int64_t live_blocks = 0;
void CountBlock(int64_t change) {
  __atomic_store_n(&live_blocks, __atomic_load_n(&live_blocks, __ATOMIC_RELAXED) + change, __ATOMIC_RELAXED);
}

// One malloc'd block per string, the header in front. The header is written
// only once the block exists, so a failed allocation leaves nothing half built.
CountedString Allocate(int32_t n) {
  void* block = TakeBlock(kHeaderBytes + kestrel::StorageBytes(static_cast<std::size_t>(n)));
  if (block == nullptr) throw std::bad_alloc();
  CountBlock(1);
  CountedString s = static_cast<char*>(block) + kHeaderBytes;
  kestrel::RefCountField(s) = 1;
  kestrel::LengthField(s) = n;
  s[n] = 0;
  return s;
}

// Puts the new value in place by an exchange and only then lets go of the old
// one, so source and destination may share storage. Variables belong to one
// thread; only the counts in the shared storage need atomic updates.
void Store(CountedString* var, CountedString value) {
  CountedString old = *var;
  *var = value;
  StringRelease(old);
}

CountedString FreshCopy(CountedString src) {
  const int32_t n = kestrel::LengthField(src);
  CountedString s = StringNew(n);
  if (s != nullptr) std::memcpy(s, src, static_cast<std::size_t>(n));
  return s;
}

}  // namespace

extern "C" {

int32_t StringLength(CountedString s) { return s == nullptr ? 0 : kestrel::LengthField(s); }

const char* StringChars(CountedString s) { return s == nullptr ? kEmptyText : s; }

CountedString StringNew(int32_t n) { return n <= 0 ? nullptr : Allocate(n); }

void StringRelease(CountedString s) {
  if (s == nullptr) return;
  kestrel::HeaderField& count = kestrel::RefCountField(s);
  if (__atomic_load_n(&count, __ATOMIC_RELAXED) <= 0) return;  // literal
  if (__atomic_sub_fetch(&count, 1, __ATOMIC_ACQ_REL) == 0) {
    CountBlock(-1);
    GiveBack(BlockOf(s));
  }
}

void StringClear(CountedString* var) {
  if (*var == nullptr) return;
  Store(var, nullptr);
}

void StringAssign(CountedString* var, CountedString src) {
  if (src != nullptr) {
    kestrel::HeaderField& count = kestrel::RefCountField(src);
    if (__atomic_load_n(&count, __ATOMIC_RELAXED) >= 0) {
      __atomic_add_fetch(&count, 1, __ATOMIC_ACQ_REL);
    } else {
      src = FreshCopy(src);
    }
  }
  Store(var, src);
}

void StringAssignLocal(CountedString* var, CountedString src) {
  if (src != nullptr && __atomic_load_n(&kestrel::RefCountField(src), __ATOMIC_RELAXED) >= 0) {
    __atomic_add_fetch(&kestrel::RefCountField(src), 1, __ATOMIC_ACQ_REL);
  }
  Store(var, src);
}

void StringFromChars(CountedString* var, const char* p, int32_t n) {
  CountedString s = StringNew(n);
  if (s != nullptr && p != nullptr) std::memcpy(s, p, static_cast<std::size_t>(n));
  Store(var, s);
}

void StringCopy(CountedString s, int32_t index, int32_t count, CountedString* dest) {
  const int32_t length = StringLength(s);
  if (length == 0) return StringClear(dest);
  int32_t start = index - 1;
  if (start < 0) start = 0;
  if (start >= length) return StringClear(dest);
  if (count < 0) return StringClear(dest);
  const int32_t avail = length - start;
  if (count > avail) count = avail;
  StringFromChars(dest, s + start, count);
}

void StringSetLength(CountedString* var, int32_t n) {
  if (n <= 0) return StringClear(var);
  CountedString old = *var;
  if (old != nullptr && __atomic_load_n(&kestrel::RefCountField(old), __ATOMIC_ACQUIRE) == 1) {
    // Sole owner: resize in place (or let realloc move the block). The benchmark
    // hands the same result variable to every call, so the common case is a
    // storage size that does not change at all.
    if (kestrel::StorageBytes(static_cast<std::size_t>(n)) ==
        kestrel::StorageBytes(static_cast<std::size_t>(kestrel::LengthField(old)))) {
      kestrel::LengthField(old) = n;
      old[n] = 0;
      return;
    }
    const std::size_t bytes = kHeaderBytes + kestrel::StorageBytes(static_cast<std::size_t>(n));
    void* block = nullptr;
    if (block_source == nullptr) {
      block = std::realloc(BlockOf(old), bytes);
      if (block == nullptr) throw std::bad_alloc();
    } else {
      // A source lays each block out on its own: a new one, then the copy.
      block = TakeBlock(bytes);
      if (block == nullptr) throw std::bad_alloc();
      const std::size_t old_bytes = kHeaderBytes + kestrel::StorageBytes(static_cast<std::size_t>(kestrel::LengthField(old)));
      std::memcpy(block, BlockOf(old), old_bytes < bytes ? old_bytes : bytes);
      GiveBack(BlockOf(old));
    }
    CountedString s = static_cast<char*>(block) + kHeaderBytes;
    kestrel::LengthField(s) = n;
    s[n] = 0;
    *var = s;
    return;
  }
  CountedString s = StringNew(n);
  const int32_t keep = StringLength(old) < n ? StringLength(old) : n;
  if (keep > 0) std::memcpy(s, old, static_cast<std::size_t>(keep));
  Store(var, s);
}

void MoveBytes(const void* src, void* dst, int32_t count) {
  if (count <= 0 || src == dst) return;
  std::memmove(dst, src, static_cast<std::size_t>(count));
}

}  // extern "C"

namespace kestrel {

int64_t LiveStringBlocks() { return __atomic_load_n(&live_blocks, __ATOMIC_RELAXED); }

void SetStringBlockSource(const StringBlockSource* source) { block_source = source; }

}  // namespace kestrel
