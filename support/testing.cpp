// Puts the support library's process-wide state back to its start values (tests only).
#include "support/testing.h"

#include "support/identity.h"
#include "support/state.h"

void ResetSupportForTesting() {
  support_state::ResetEnvironment();
  support_state::ResetLog();
  support_state::ResetDirectories();
  support_state::ResetHooks();
  LoadIdentityDefaults(IdentityDefaults::Vault);
  moduleHandle.clear();
}
