// Counts the bytes the benchmark binary holds on the heap, to report the peak of one operation.
#pragma once

#include <cstddef>

namespace heap_counter {
// Bytes allocated through operator new and not yet freed.
std::size_t Live();
// Starts a new peak at the current live bytes.
void ResetPeak();
// Highest live byte count since the last ResetPeak.
std::size_t Peak();
}  // namespace heap_counter
