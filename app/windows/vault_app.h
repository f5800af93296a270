// COvtVauldApp, the vault program's application object: the state shared by its windows
// (vaultOpen, experienceLevel), the document manager and the user interface of the flows.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include <wx/app.h>
#include <wx/docview.h>

#include "access/user_interface.h"

class CMainFrame;
struct CommandLineInfo;

class COvtVauldApp : public wxApp {
 public:
  COvtVauldApp();
  ~COvtVauldApp() override;

  // A vault has been opened with its password, or created, during this run; never set back.
  bool vaultOpen = false;
  // 0 Beginner, 1 Advanced, 2 Expert; other values from the settings are kept as they are.
  std::int32_t experienceLevel = 0;

  bool OnInit() override;
  // Carries out the start-up command: creates the main frame and opens the named vault, or
  // creates a new one. false (and no main window) when that ends without a document.
  bool ProcessShellCommand(const CommandLineInfo& info);
  int OnExit() override;

  // The user interface of the access and contents flows: the wx dialogs unless a test installed
  // its own (not owned; nullptr goes back to the wx dialogs).
  UserInterface& Ui();
  void SetUserInterface(UserInterface* ui) { testUi_ = ui; }

  // Ends the program at once with `status`, without closing windows or saving anything. Tests
  // install a function that records the status and returns; the caller then returns as well.
  void EndProgram(int status);
  void SetEndProgram(std::function<void(int)> endProgram) { endProgram_ = std::move(endProgram); }

  // Creates the document manager and registers the document template (start-up step 9).
  // Safe to call once per run; tests call it without OnInit.
  wxDocManager* CreateDocumentManager();

 private:
  std::unique_ptr<UserInterface> wxUi_;
  UserInterface* testUi_ = nullptr;
  std::function<void(int)> endProgram_;
  wxDocManager* docManager_ = nullptr;
};

// The running application object.
COvtVauldApp& GetVaultApp();
