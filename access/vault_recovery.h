// Rolling back, before a vault is opened, a change of it that a crash interrupted.
#pragma once

#include <string>

#include "access/user_interface.h"

// Rolls back an interrupted change of the vault at `path` (its journal lies beside it). When
// that cannot be done, tells the user why, naming the vault and its journal, and returns false:
// the vault is not opened then. Nothing to roll back, or a vault another program holds: true.
bool RecoverBeforeOpen(UserInterface& ui, const std::string& path);
