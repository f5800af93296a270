// Long vault calls off the event loop, under the virtual display: while the work runs, a window
// that needs drawing is drawn (a screenshot taken from the worker shows its new colour), the
// cursor is the busy one, and a real click waits until the work is done; after the long work of
// the panes the keyboard is where it was.
#include "app/windows/busy_work.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <thread>

#include <wx/button.h>
#include <wx/filename.h>
#include <wx/frame.h>
#include <wx/image.h>
#include <wx/imagpng.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/utils.h>

#include "app/windows/progress_dialog.h"
#include "tests/app/gui_test_env.h"
#include "vault/vault.h"

namespace {

void Settle(int ms) {
  for (int waited = 0; waited < ms; waited += 20) {
    wxYield();
    wxMilliSleep(20);
  }
}

class BusyWorkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    frame_ = new wxFrame(nullptr, wxID_ANY, "busy", wxPoint(40, 40), wxSize(300, 200));
    panel_ = new wxPanel(frame_);
    panel_->SetBackgroundColour(*wxRED);
    button_ = new wxButton(frame_, wxID_ANY, "Click");
    button_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
      clicked_ = true;
      clickedWhileBusy_ = busy_;
    });
    auto* column = new wxBoxSizer(wxVERTICAL);
    column->Add(panel_, 1, wxEXPAND);
    column->Add(button_, 0, wxALL, 4);
    frame_->SetSizer(column);
    frame_->Show();
    frame_->Raise();
    Settle(400);
  }
  void TearDown() override {
    frame_->Destroy();
    Settle(100);
  }

  // The colour of the middle of the panel on the screen, read by the screenshot program (safe
  // from any thread: it runs as a process of its own). `where` is the panel's screen rectangle.
  static wxColour ScreenColour(const wxRect& where) {
    const std::string path =
        wxFileName::CreateTempFileName("tessarel-busy").utf8_string() + ".png";
    const std::string command = std::string(APP_SCREENSHOT) + " " + path + " " +
                                std::to_string(where.x + where.width / 2) + " " +
                                std::to_string(where.y + where.height / 2) + " 1 1";
    if (std::system(command.c_str()) != 0) return wxNullColour;
    wxImage image;
    if (!image.LoadFile(wxString::FromUTF8(path), wxBITMAP_TYPE_PNG)) return wxNullColour;
    std::remove(path.c_str());
    return wxColour(image.GetRed(0, 0), image.GetGreen(0, 0), image.GetBlue(0, 0));
  }

  wxFrame* frame_ = nullptr;
  wxPanel* panel_ = nullptr;
  wxButton* button_ = nullptr;
  std::atomic<bool> busy_{false};
  bool clicked_ = false;
  bool clickedWhileBusy_ = false;
};

TEST_F(BusyWorkTest, WindowsAreDrawnWhileTheWorkRunsAndInputWaitsForItsEnd) {
  if (wxImage::FindHandler(wxBITMAP_TYPE_PNG) == nullptr) wxImage::AddHandler(new wxPNGHandler);
  const wxRect panel(panel_->GetScreenPosition(), panel_->GetSize());
  ASSERT_EQ(ScreenColour(panel), *wxRED) << "the panel is drawn before the work";

  // The panel needs drawing anew when the work begins; while it runs, a real click on the
  // button reaches the display (xdotool, a process of its own, safe from the worker).
  const wxPoint buttonCentre = button_->GetScreenPosition() + button_->GetSize() / 2;
  const std::string click = "xdotool mousemove " + std::to_string(buttonCentre.x) + " " +
                            std::to_string(buttonCentre.y) + " click 1";
  panel_->SetBackgroundColour(*wxBLUE);
  panel_->Refresh();

  wxColour during;
  bool busyCursor = false;
  bool clickSent = false;
  const std::thread::id uiThread = std::this_thread::get_id();
  std::thread::id workThread;
  busy_ = true;
  RunBusyWork([&] {
    workThread = std::this_thread::get_id();
    busyCursor = wxIsBusy();
    clickSent = std::system(click.c_str()) == 0;
    // Long enough for the loop to draw; the screen is read from here, while the work runs.
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    during = ScreenColour(panel);
  });
  busy_ = false;
  EXPECT_NE(workThread, uiThread) << "the work runs off the event loop";
  EXPECT_TRUE(busyCursor);
  ASSERT_TRUE(clickSent);
  EXPECT_FALSE(wxIsBusy()) << "the busy cursor ends with the work";
  EXPECT_EQ(during, *wxBLUE) << "the panel was drawn anew while the work ran";
  EXPECT_FALSE(clickedWhileBusy_) << "no input is handled while the work runs";
  for (int i = 0; i < 50 && !clicked_; ++i) Settle(20);
  EXPECT_TRUE(clicked_) << "the click is handled once the work is done";
}

TEST_F(BusyWorkTest, AnExceptionOfTheWorkIsThrownAgainOnTheCallersThread) {
  EXPECT_THROW(RunBusyWork([] { throw std::runtime_error("stop"); }), std::runtime_error);
  EXPECT_FALSE(wxIsBusy());
}

// Long work of the panes (ThreadedWork): while an item runs longer than a moment the windows
// behind it are disabled, which takes the keyboard from them; at the work's end it comes back to
// where it was, so that the next key (Delete after a Get, say) reaches the pane. Items that end
// before and after the progress dialog shows.
TEST_F(BusyWorkTest, LongWorkGivesTheKeyboardBackToWhereItWas) {
  for (const int milliseconds : {200, 1200}) {
    SCOPED_TRACE(milliseconds);
    button_->SetFocus();
    for (int i = 0; i < 50 && wxWindow::FindFocus() != button_; ++i) Settle(20);
    ASSERT_EQ(wxWindow::FindFocus(), button_);
    ThreadedWork work(frame_);
    work.Begin("Working", 1, 0);
    bool disabled = false;
    const vault::Status s = work.RunItem("item", 0, [&](const vault::Work&) {
      std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
      return vault::Status::Ok();
    });
    disabled = !frame_->IsEnabled();
    work.End();
    EXPECT_TRUE(s.ok());
    EXPECT_TRUE(disabled) << "the window was not disabled while the item ran";
    EXPECT_TRUE(frame_->IsEnabled());
    for (int i = 0; i < 25 && wxWindow::FindFocus() != button_; ++i) Settle(20);
    EXPECT_EQ(wxWindow::FindFocus(), button_);
  }
}

}  // namespace
