// Steps of the GUI tests that watch long work from a timer of the user interface: the work once
// its progress dialog shows, and a real mouse click on the dialog's Cancel.
#pragma once

#include <wx/button.h>
#include <wx/uiaction.h>

#include "app/windows/progress_dialog.h"

// The long work under way once its progress dialog is shown; null before that and after it.
inline ThreadedWork* WorkWithDialogShown() {
  ThreadedWork* work = ThreadedWork::Current();
  if (work == nullptr || work->Dialog() == nullptr || !work->Dialog()->IsShown()) return nullptr;
  return work;
}

// Moves the mouse onto the Cancel button of `work`'s progress dialog and clicks it; the button.
inline wxButton* ClickCancel(ThreadedWork& work) {
  wxButton* cancel = work.Dialog()->CancelButton();
  wxUIActionSimulator mouse;
  mouse.MouseMove(cancel->GetScreenRect().GetPosition() + cancel->GetSize() / 2);
  mouse.MouseClick();
  return cancel;
}
