// The resource library and the help books as the programs use them: About template 500 builds
// into a dialog with its controls, bitmap 1310 decodes at the wide layout's size, and the help
// books open with topic 1156 mapped to a section. Needs a display.
#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/bmpbuttn.h>
#include <wx/button.h>
#include <wx/dialog.h>
#include <wx/filesys.h>
#include <wx/fs_arc.h>
#include <wx/fs_mem.h>
#include <wx/html/helpdata.h>
#include <wx/image.h>
#include <wx/init.h>
#include <wx/mstream.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>
#include <wx/xrc/xmlres.h>

#include "resources/ovtdllid.h"
#include "support/environment.h"

namespace {

void FailOnAssert(const wxString& file, int line, const wxString& func, const wxString& cond,
                  const wxString& msg) {
  ADD_FAILURE_AT(file.utf8_str(), line) << "wx assertion in " << func.utf8_string() << ": "
                                        << cond.utf8_string() << " " << msg.utf8_string();
}

class WxEnvironment : public ::testing::Environment {
 public:
  WxEnvironment(int argc, char** argv) : argc_(argc), argv_(argv) {}
  void SetUp() override {
    wxApp::SetInstance(new wxApp);
    ASSERT_TRUE(wxEntryStart(argc_, argv_)) << "wx cannot start (no display?)";
    wxTheApp->CallOnInit();
    wxSetAssertHandler(FailOnAssert);
    wxInitAllImageHandlers();
    wxFileSystem::AddHandler(new wxMemoryFSHandler);
    wxFileSystem::AddHandler(new wxArchiveFSHandler);
    wxXmlResource::Get()->InitAllHandlers();
  }
  void TearDown() override {
    wxTheApp->OnExit();
    wxEntryCleanup();
  }

 private:
  int argc_;
  char** argv_;
};

class ResourcesTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_NE(LoadResourceLibrary(2, OVTDLLID_DIR), nullptr); }
  void TearDown() override { LoadResourceLibrary(-1, nullptr); }
};

TEST_F(ResourcesTest, AboutTemplateBuildsWithItsControls) {
  const unsigned char* data = nullptr;
  unsigned long size = 0;
  ASSERT_TRUE(FindLibraryResource(OVT_RT_DIALOG, OVT_DIALOG_ABOUT, &data, &size));
  wxMemoryFSHandler::AddFile("about_500.xrc", data, size);
  ASSERT_TRUE(wxXmlResource::Get()->Load("memory:about_500.xrc"));
  wxDialog* dialog = wxXmlResource::Get()->LoadDialog(nullptr, "500");
  ASSERT_NE(dialog, nullptr);
  EXPECT_FALSE(dialog->GetTitle().empty());
  for (int id : {5100, 5101, 5106}) {
    auto* text = dynamic_cast<wxStaticText*>(dialog->FindWindow(id));
    EXPECT_NE(text, nullptr) << "control " << id;
  }
  // The build stamp control starts with the template's own text.
  auto* stamp = dynamic_cast<wxStaticText*>(dialog->FindWindow(5106));
  ASSERT_NE(stamp, nullptr);
  EXPECT_FALSE(stamp->GetLabel().empty());
  EXPECT_NE(dynamic_cast<wxStaticBitmap*>(dialog->FindWindow(5107)), nullptr);
  auto* ok = dynamic_cast<wxButton*>(dialog->FindWindow(1));
  ASSERT_NE(ok, nullptr);
  EXPECT_EQ(ok->GetLabel(), "OK");
  dialog->Destroy();
  wxXmlResource::Get()->Unload("memory:about_500.xrc");
  wxMemoryFSHandler::RemoveFile("about_500.xrc");
}

TEST_F(ResourcesTest, SplashBitmapHasTheWideLayout) {
  const unsigned char* data = nullptr;
  unsigned long size = 0;
  ASSERT_TRUE(FindLibraryResource(OVT_RT_BITMAP, OVT_BITMAP_SPLASH, &data, &size));
  wxMemoryInputStream stream(data, size);
  wxImage image(stream, wxBITMAP_TYPE_PNG);
  ASSERT_TRUE(image.IsOk());
  EXPECT_GE(image.GetWidth(), 450);
  EXPECT_GE(image.GetHeight(), 290);
  EXPECT_LE(image.GetHeight(), 330);
}

TEST(HelpBooksTest, BothBooksOpenAndMapTopic1156) {
  struct Case {
    const char* book;
    const char* page1156;
    const char* title;
  } cases[] = {{"tessarel.htb", "index.html", "Tessarel Help"},
               {"ovthelp.htb", "tessarel.html", "OVT Help"}};
  for (const auto& c : cases) {
    wxHtmlHelpData data;
    ASSERT_TRUE(data.AddBook(wxString(BOOK_DIR "/") + c.book)) << c.book;
    ASSERT_EQ(data.GetBookRecArray().size(), 1u);
    EXPECT_EQ(data.GetBookRecArray()[0].GetTitle(), c.title);
    EXPECT_TRUE(data.FindPageById(1156).EndsWith(c.page1156)) << c.book;
    EXPECT_GT(data.GetContentsArray().size(), 3u) << c.book;
    EXPECT_GT(data.GetIndexArray().size(), 3u) << c.book;
  }
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::AddGlobalTestEnvironment(new WxEnvironment(argc, argv));
  return RUN_ALL_TESTS();
}
