// The vault program's words for each kind of failure: a change that closed the vault says the
// vault's own text, the kinds with this program's words say them whatever text the failing
// layer gave, and any other kind says the failing layer's text, else the kind's generic words.
#include <gtest/gtest.h>

#include <string>

#include "access/shared_texts.h"
#include "access/vault_access.h"
#include "app/flows/contents_flow.h"
#include "app/flows/failure_words.h"

namespace {

using vault::ErrorKind;

TEST(FailureWordsTest, EachKindShowsItsText) {
  const std::string closed = "v.vlt was closed: the device did not confirm the change";
  const struct {
    const char* name;
    vault::Status status;
    std::string text;
  } cases[] = {
      {"not confirmed", vault::Status(ErrorKind::kUnconfirmed, closed), closed},
      {"journal", vault::Status(ErrorKind::kJournal, "v.vlt: journal v.vlt.jnl"),
       "v.vlt: journal v.vlt.jnl"},
      {"damaged", vault::Status(ErrorKind::kDamaged, "chain loops"), access_text::kDamaged},
      {"i/o", vault::Status(ErrorKind::kIo, "Input/output error"),
       contents_text::kCannotWriteText},
      {"disk full", vault::Status(ErrorKind::kDiskFull), contents_text::kCannotWriteText},
      {"vault full", vault::Status(ErrorKind::kFull), access_text::kNoSpace},
      {"root full", vault::Status(ErrorKind::kFolderFull), access_text::kFolderFull},
      {"bad name, own text", vault::Status(ErrorKind::kBadName, "a name cannot hold a \"/\""),
       "a name cannot hold a \"/\""},
      {"unsupported, no text", vault::Status(ErrorKind::kUnsupported),
       vault::ErrorKindText(ErrorKind::kUnsupported)},
      {"in use, no text", vault::Status(ErrorKind::kInUse),
       vault::ErrorKindText(ErrorKind::kInUse)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(failure_words::ProgramText(c.status), c.text);
  }
}

}  // namespace
