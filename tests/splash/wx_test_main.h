// Helpers for the splash tests that need wx: running the event loop until something happened.
#pragma once

#include <functional>

namespace splash_test {

// Dispatches events (paints, timers, input, deferred deletions) until `done` is true or
// `timeoutMs` passed; returns `done()`.
bool PumpUntil(const std::function<bool()>& done, int timeoutMs);
// Dispatches events for `ms` milliseconds.
void PumpFor(int ms);

}  // namespace splash_test
