// Entry point of the splash tests that need wx: wx starts in a GoogleTest environment, so that
// listing the tests needs no display, and wx assertions become test failures.
#include "wx_test_main.h"

#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/evtloop.h>
#include <wx/image.h>
#include <wx/init.h>
#include <wx/utils.h>

#include <chrono>
#include <thread>

namespace splash_test {
namespace {

void FailOnAssert(const wxString& file, int line, const wxString& func, const wxString& cond,
                  const wxString& msg) {
  ADD_FAILURE_AT(file.utf8_str(), line)
      << "wx assertion in " << func.utf8_string() << ": " << cond.utf8_string() << " "
      << msg.utf8_string();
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
    // Yielding needs an active loop; the tests never run a blocking one.
    loop_ = new wxEventLoop;
    wxEventLoopBase::SetActive(loop_);
  }

  void TearDown() override {
    PumpFor(50);
    wxEventLoopBase::SetActive(nullptr);
    delete loop_;
    wxTheApp->OnExit();
    wxEntryCleanup();
  }

 private:
  int argc_;
  char** argv_;
  wxEventLoopBase* loop_ = nullptr;
};

}  // namespace

bool PumpUntil(const std::function<bool()>& done, int timeoutMs) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!done()) {
    if (std::chrono::steady_clock::now() >= end) return false;
    wxTheApp->Yield(true);
    wxTheApp->ProcessPendingEvents();
    wxTheApp->ProcessIdle();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

void PumpFor(int ms) {
  PumpUntil([] { return false; }, ms);
}

}  // namespace splash_test

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::AddGlobalTestEnvironment(new splash_test::WxEnvironment(argc, argv));
  return RUN_ALL_TESTS();
}
