// The document-type string of the vault program and the fields the template takes from it.
#include "app/windows/doc_template.h"

#include <gtest/gtest.h>

TEST(DocTypeString, HasTheSevenFields) {
  const DocTypeStrings s = ParseDocTypeString(kDocTypeString);
  EXPECT_EQ(s.windowTitle, "Tesarel");
  EXPECT_EQ(s.docName, "");
  EXPECT_EQ(s.fileNewName, "Vault");
  EXPECT_EQ(s.filterName, "Tessarel Files (*.vlt)");
  EXPECT_EQ(s.filterExt, ".VLt");
  EXPECT_EQ(s.fileTypeId, "Tessarel");
  EXPECT_EQ(s.fileTypeName, "Veltrim Vault");
  EXPECT_STREQ(kAppTitle, "Tessarel");
}

TEST(DocTypeString, MissingFieldsStayEmpty) {
  const DocTypeStrings s = ParseDocTypeString("Title\n\nNew");
  EXPECT_EQ(s.windowTitle, "Title");
  EXPECT_EQ(s.fileNewName, "New");
  EXPECT_EQ(s.filterName, "");
  EXPECT_EQ(s.fileTypeName, "");
}
