// Long vault calls (a password's key stretching, about a second in a sealed vault) run off the
// event loop, so that the windows stay drawn while the user waits.
#pragma once

#include <functional>

// Runs `work` on a thread of its own and waits for it under a busy cursor. Meanwhile the event
// loop handles only the events that draw, size and move windows: input (keys, clicks) waits
// until `work` is done, so that nothing else runs into the flow that is waiting. `work` must not
// touch any window. An exception thrown by `work` is thrown again here.
void RunBusyWork(const std::function<void()>& work);
