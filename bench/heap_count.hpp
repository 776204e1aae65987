#pragma once

#include <pthread.h>

#include <cstdint>

// Counts the heap allocations (malloc and every call that ends in it, operator new included)
// made on a chosen set of threads, for benchmarks that show how often a path allocates.
namespace kelvaro::bench {

// From now on, allocations made on this thread are counted. At most eight threads.
void count_heap_of(pthread_t thread);

// Allocations counted so far on the chosen threads; on one of them.
std::uint64_t heap_allocations();
std::uint64_t heap_allocations_of(pthread_t thread);

// Forgets the chosen threads.
void stop_counting_heap();

}  // namespace kelvaro::bench
