// ForEachRun: consecutive sectors or blocks joined into runs, so that each run is read or written
// with one call instead of one call per 512 bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <limits>
#include <vector>

// Splits [first, last), items whose numbers (`number(item)`: a sector or a block) ascend, into
// runs of consecutive numbers of at most `maxItems` items each, and calls `run(begin, end, count)`
// for each run in order; stops at the first run for which it returns false, and returns false then.
template <typename Iterator, typename Number, typename Run>
bool ForEachRun(Iterator first, Iterator last, Number number, Run run,
                std::size_t maxItems = std::numeric_limits<std::size_t>::max()) {
  while (first != last) {
    Iterator end = std::next(first);
    std::size_t count = 1;
    for (Iterator previous = first;
         end != last && count < maxItems && number(*end) == number(*previous) + 1; previous = end++)
      ++count;
    if (!run(first, end, count)) return false;
    first = end;
  }
  return true;
}

// The same over a list of block or sector numbers.
template <typename Run>
bool ForEachRun(const std::vector<std::int32_t>& numbers, Run run,
                std::size_t maxItems = std::numeric_limits<std::size_t>::max()) {
  return ForEachRun(
      numbers.begin(), numbers.end(), [](std::int32_t n) { return n; }, run, maxItems);
}
