// Conversion of a classic vault into a new sealed vault: the same password, names, times and
// bytes. The command line's convert and the vault program's File > Convert to sealed vault...
// both call it.
#pragma once

#include <string>
#include <string_view>

#include "vault/vault.h"

namespace vault {

// Copies every file of `classic` (open and unlocked; only read) into a new sealed vault at `to`
// under `password`; `pukText` gets the new vault's PUK code, to be shown once. The new vault is
// built whole in a work folder of its own beside `to` (".<name>.XXXXXX.convert") and renamed
// into place at the end, never over anything: `to` is either absent or the whole conversion,
// whenever the work stops. A conversion that was killed leaves its work folder behind; the next
// conversion into the same folder removes it (never one a running conversion holds). Ok: the new
// vault is at `to`, closed. kExists: something is at `to` (nothing made). kDamaged: a file of
// the classic vault cannot be read (its name in the text; nothing made). kCancelled: `work`'s
// flag was raised (nothing made). kUnconfirmed: the new vault was renamed into place but the
// folder did not confirm it, so `pukText` is set all the same. Other kinds: the new vault could
// not be written (nothing made).
Status ConvertToSealed(Vault& classic, const std::string& to, std::string_view password,
                       std::string& pukText, const Work& work = {});

}  // namespace vault
