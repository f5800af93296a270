// Internal: resets of each support module's process-wide state, for ResetSupportForTesting.
#pragma once

namespace support_state {
void ResetDirectories();
void ResetLog();
void ResetEnvironment();
void ResetHooks();
}  // namespace support_state
