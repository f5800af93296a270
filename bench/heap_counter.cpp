// Replaces the global operator new and delete of the benchmark binary with counting versions:
// each block carries its size in a 16-byte header.
#include "heap_counter.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {
// Bytes requested through Allocate and not yet released; the 16-byte headers are not counted.
std::atomic<std::size_t> live{0};
std::atomic<std::size_t> peak{0};
// The caller's pointer lies 16 bytes past malloc's block, so it keeps malloc's alignment up to 16.
constexpr std::size_t kHeader = 16;

void* Allocate(std::size_t size) {
  auto* raw = static_cast<unsigned char*>(std::malloc(size + kHeader));
  if (raw == nullptr) throw std::bad_alloc();
  *reinterpret_cast<std::size_t*>(raw) = size;
  // Live bytes after this allocation: with 100 live and size 28, now is 128.
  const std::size_t now = live.fetch_add(size) + size;
  std::size_t seen = peak.load();
  // A failed compare_exchange_weak reloads seen, so the loop retries until peak is at least now,
  // even while other threads race.
  while (now > seen && !peak.compare_exchange_weak(seen, now)) {
  }
  return raw + kHeader;
}

void Release(void* p) noexcept {
  if (p == nullptr) return;
  // Reads the size that Allocate stored in front of the block.
  auto* raw = static_cast<unsigned char*>(p) - kHeader;
  live.fetch_sub(*reinterpret_cast<std::size_t*>(raw));
  std::free(raw);
}
}  // namespace

namespace heap_counter {
std::size_t Live() { return live.load(); }
void ResetPeak() { peak.store(live.load()); }
std::size_t Peak() { return peak.load(); }
}  // namespace heap_counter

void* operator new(std::size_t size) { return Allocate(size); }
void* operator new[](std::size_t size) { return Allocate(size); }
// The nothrow forms turn Allocate's bad_alloc into a null return.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return Allocate(size);
  } catch (...) {
    return nullptr;
  }
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return Allocate(size);
  } catch (...) {
    return nullptr;
  }
}
void operator delete(void* p) noexcept { Release(p); }
void operator delete[](void* p) noexcept { Release(p); }
// The size argument is ignored; the header's size is subtracted instead.
void operator delete(void* p, std::size_t) noexcept { Release(p); }
void operator delete[](void* p, std::size_t) noexcept { Release(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { Release(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { Release(p); }
