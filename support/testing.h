// For tests only: puts the support library's process-wide state back to how a process starts.
#pragma once

// Vault identity defaults, empty moduleHandle and directory caches, userDirFollowsApp clear,
// log flags clear, resource library released, version source and hooks removed.
void ResetSupportForTesting();
