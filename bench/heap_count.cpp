/*
 * Stands in for the C library's allocation functions: each one notes the call, then passes it on
 * to the __libc_ functions. The note looks up the calling thread in a fixed table of registered
 * threads, and the index it finds there also picks the tally to raise. A thread must be registered
 * before its allocations count. Frees pass through unnoted.
 */
#include "heap_count.hpp"

#include <array>
#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdlib>

// The C library's own allocator, which the functions below pass every call on to.
extern "C" {
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* pointer, std::size_t size);
void* __libc_memalign(std::size_t alignment, std::size_t size);
void __libc_free(void* pointer);
}

namespace kelvaro::bench {
namespace {

constexpr std::size_t kMaxThreads = 8;

// Constant-initialised, so a malloc that runs before the program's constructors already finds a
// count of zero.
std::array<std::atomic<pthread_t>, kMaxThreads> counted_threads{};
std::atomic<std::size_t> counted_count{0};
std::array<std::atomic<std::uint64_t>, kMaxThreads> allocations{};

// No allocation, no lock: this runs inside malloc.
void note_allocation() {
  // Pairs with the release store in count_heap_of: the slots below the count are seen filled,
  // which is why relaxed loads suffice in the loop.
  const std::size_t count = counted_count.load(std::memory_order_acquire);
  if (count == 0) return;
  const pthread_t self = pthread_self();
  for (std::size_t i = 0; i < count; ++i) {
    if (pthread_equal(counted_threads[i].load(std::memory_order_relaxed), self)) {
      allocations[i].fetch_add(1, std::memory_order_relaxed);
      return;
    }
  }
}

}  // namespace

void count_heap_of(pthread_t thread) {
  const std::size_t index = counted_count.load();
  // A ninth thread is ignored without notice.
  if (index >= kMaxThreads) return;
  counted_threads[index].store(thread);
  counted_count.store(index + 1, std::memory_order_release);
}

std::uint64_t heap_allocations() {
  std::uint64_t sum = 0;
  for (const auto& count : allocations) sum += count.load();
  return sum;
}

std::uint64_t heap_allocations_of(pthread_t thread) {
  const std::size_t count = counted_count.load(std::memory_order_acquire);
  for (std::size_t i = 0; i < count; ++i)
    if (pthread_equal(counted_threads[i].load(), thread)) return allocations[i].load();
  return 0;
}

void stop_counting_heap() {
  // The tallies stay: heap_allocations() keeps its sum, and the next registered thread carries on
  // slot 0's tally.
  counted_count.store(0);
}

}  // namespace kelvaro::bench

extern "C" {

void* malloc(std::size_t size) {
  kelvaro::bench::note_allocation();
  return __libc_malloc(size);
}

void* calloc(std::size_t count, std::size_t size) {
  kelvaro::bench::note_allocation();
  return __libc_calloc(count, size);
}

void* realloc(void* pointer, std::size_t size) {
  // Counts as one allocation even when the block shrinks or stays in place.
  kelvaro::bench::note_allocation();
  return __libc_realloc(pointer, size);
}

void* aligned_alloc(std::size_t alignment, std::size_t size) {
  kelvaro::bench::note_allocation();
  return __libc_memalign(alignment, size);
}

void* memalign(std::size_t alignment, std::size_t size) {
  kelvaro::bench::note_allocation();
  return __libc_memalign(alignment, size);
}

int posix_memalign(void** out, std::size_t alignment, std::size_t size) {
  kelvaro::bench::note_allocation();
  void* pointer = __libc_memalign(alignment, size);
  // The failure is the return value, and *out is left untouched.
  if (pointer == nullptr) return ENOMEM;
  *out = pointer;
  return 0;
}

void free(void* pointer) {
  __libc_free(pointer);
}

}  // extern "C"
