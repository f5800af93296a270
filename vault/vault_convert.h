// Conversion of a classic vault into a new sealed vault: the same password, names, times and
// bytes. The command line's convert and the vault program's File > Convert to sealed vault...
// both call it.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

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

// ConvertToSealed in steps, for a caller that shows the work file by file: Start makes the new
// vault in its work folder (its key stretching takes a while), Copy copies one of Files(), Finish
// puts the new vault at `to`. A Conversion that goes before Finish has put the vault in place
// removes everything it made, so a stopped conversion leaves nothing at `to`.
class Conversion {
 public:
  Conversion();
  ~Conversion();
  Conversion(const Conversion&) = delete;
  Conversion& operator=(const Conversion&) = delete;

  // Checks `to`, lists `classic` (open and unlocked; only read) and makes the new vault under
  // `password`; `pukText` gets its PUK code. Fails as ConvertToSealed does, with nothing made
  // and `pukText` empty.
  Status Start(Vault& classic, const std::string& to, std::string_view password,
               std::string& pukText);
  // The classic vault's files, in listing order, once started.
  const std::vector<Entry>& Files() const;
  // Copies `file` (one of Files()) under `work`, its progress and cancel flag: a cancelled copy
  // adds nothing (kCancelled).
  Status Copy(const Entry& file, const Work& work);
  // Closes the new vault and renames it to `to`, never over anything: ok, kUnconfirmed, or a
  // failure (kExists, kIo) after which nothing is at `to`.
  Status Finish();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace vault
