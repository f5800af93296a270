// The vault program's words for a failed vault operation: one table from the failure's kind to
// the text its message box shows, used by the contents panes and the folder commands alike.
#pragma once

#include <string>

#include "vault/vault.h"

namespace failure_words {

// What a vault file that cannot be written (an I/O failure, a full disk) says.
inline constexpr const char* kCannotWrite =
    "The vault file cannot be written (the disk failed or is full). Nothing was changed.";

// The text for `status` (not ok). A change that closed the vault shows the vault's own text,
// which names the vault and its journal and says what the next open finds; the kinds with words
// of this program show those; any other kind shows the failing layer's own text, else the
// kind's generic words. Kinds whose words name a file (a duplicate, a file not found) are said
// by the caller, who knows the name.
std::string ProgramText(const vault::Status& status);

}  // namespace failure_words
