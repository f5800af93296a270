// The words of each failure kind, for a Status built without a text of its own. Its own small
// library, so that every engine can build a Status without linking the factory that picks them.
#include "vault/vault.h"

namespace vault {

const char* ErrorKindText(ErrorKind kind) {
  switch (kind) {
    case ErrorKind::kNone: return "no error";
    case ErrorKind::kWrongPassword: return "wrong password";
    case ErrorKind::kBlocked: return "the vault is blocked";
    case ErrorKind::kNotVault: return "not a vault";
    case ErrorKind::kNotFound: return "no such file in the vault";
    case ErrorKind::kDuplicate: return "a file of that name is already in the vault";
    case ErrorKind::kFull: return "not enough space in the vault";
    case ErrorKind::kFolderFull: return "the folder holds as many names as it can";
    case ErrorKind::kBadName: return "the name cannot be stored";
    case ErrorKind::kUnsupported: return "this vault's format cannot do that";
    case ErrorKind::kDamaged: return "the vault is damaged; nothing was changed";
    case ErrorKind::kIo: return "the vault cannot be read or written";
    case ErrorKind::kDiskFull: return "the disk is full";
    case ErrorKind::kInUse: return "the vault is in use by another program";
    case ErrorKind::kJournal: return "a change of the vault cannot be rolled back; it is closed";
    case ErrorKind::kUnconfirmed: return "the device did not confirm a change; the vault is closed";
    case ErrorKind::kCancelled: return "cancelled";
    case ErrorKind::kHostFile: return "the host file cannot be read or written";
    case ErrorKind::kExists: return "the file exists";
  }
  return "unknown error";
}

}  // namespace vault
