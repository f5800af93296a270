// The vault program's one table from a failure's kind to its words.
#include "app/flows/failure_words.h"

#include "access/shared_texts.h"
#include "access/vault_access.h"

namespace failure_words {

std::string ProgramText(const vault::Status& status) {
  using vault::ErrorKind;
  if (vault::ClosesVault(status.kind())) return status.text();
  switch (status.kind()) {
    case ErrorKind::kDamaged:
      return access_text::kDamaged;
    case ErrorKind::kIo:
    case ErrorKind::kDiskFull:
      return kCannotWrite;
    case ErrorKind::kFull:
      return access_text::kNoSpace;
    case ErrorKind::kFolderFull:
      return access_text::kFolderFull;
    default:
      return status.text().empty() ? vault::ErrorKindText(status.kind()) : status.text();
  }
}

}  // namespace failure_words
