// Command ids of the vault program's menus, tool bar, accelerators and context menu.
// The framework's own commands (new, open, save, exit, about) use wx's stock ids.
#pragma once

#include <wx/defs.h>

namespace cmd {

// wx accepts menu and window ids below 32767 only. The program's own command ids (32771 and up)
// and the framework's command and window ids (57600 and up) are therefore moved down, each group
// by its own offset, so that every id keeps its last digits: 32771 is 12771, 57600 is 20000.
inline constexpr int kProgramIdOffset = 20000;
inline constexpr int kFrameworkIdOffset = 37600;
constexpr int ProgramId(int id) { return id - kProgramIdOffset; }
constexpr int FrameworkId(int id) { return id - kFrameworkIdOffset; }

// Framework commands.
inline constexpr int kFileNew = wxID_NEW;
inline constexpr int kFileOpen = wxID_OPEN;
inline constexpr int kFileSave = wxID_SAVE;
inline constexpr int kAppExit = wxID_EXIT;
inline constexpr int kAppAbout = wxID_ABOUT;

// "Close" and "Recent File": shown, handled by nobody.
inline constexpr int kFileClose = 139;
inline constexpr int kFileRecent = FrameworkId(57616);
inline constexpr int kFilePrint = FrameworkId(57607);
// "Call help..."
inline constexpr int kHelp = 144;

// Editing commands, handled by nobody.
inline constexpr int kEditCopy = FrameworkId(57634);
inline constexpr int kEditCut = FrameworkId(57635);
inline constexpr int kEditPaste = FrameworkId(57637);
inline constexpr int kEditUndo = FrameworkId(57643);

// Window commands.
inline constexpr int kWindowSplit = FrameworkId(57653);
inline constexpr int kNextPane = FrameworkId(57680);
inline constexpr int kPrevPane = FrameworkId(57681);
inline constexpr int kViewToolBar = FrameworkId(59392);
inline constexpr int kViewStatusBar = FrameworkId(59393);

// Vault commands of the main menu.
inline constexpr int kAddFiles = ProgramId(32771);
inline constexpr int kViewSmallIcons = ProgramId(32774);
inline constexpr int kViewList = ProgramId(32775);
inline constexpr int kViewTable = ProgramId(32776);
inline constexpr int kViewLargeIcons = ProgramId(32778);
inline constexpr int kPutBack = ProgramId(32780);
inline constexpr int kExtract = ProgramId(32781);
inline constexpr int kExtractTo = ProgramId(32782);
inline constexpr int kProperties = ProgramId(32787);  // also "Set password"
inline constexpr int kViewFile = ProgramId(32788);
inline constexpr int kOptions = ProgramId(32798);
inline constexpr int kGet = ProgramId(32800);
inline constexpr int kDelete = ProgramId(32801);
inline constexpr int kChangePassword = ProgramId(32810);  // File > Change password...

// Context menu: its own ids for the display modes, and commands handled by nobody.
inline constexpr int kCtxCut = ProgramId(32784);
inline constexpr int kCtxCopy = ProgramId(32785);
inline constexpr int kCtxPaste = ProgramId(32786);
inline constexpr int kCtxLargeIcons = ProgramId(32789);
inline constexpr int kCtxSmallIcons = ProgramId(32790);
inline constexpr int kCtxTable = ProgramId(32791);
inline constexpr int kCtxList = ProgramId(32792);
inline constexpr int kArrangeIcons = ProgramId(32794);
inline constexpr int kLineUpByName = ProgramId(32802);
inline constexpr int kLineUpByType = ProgramId(32803);
inline constexpr int kLineUpBySize = ProgramId(32804);
inline constexpr int kLineUpByDate = ProgramId(32805);
inline constexpr int kLineUpAuto = ProgramId(32806);

// Folders, renaming and moving in vaults that hold folders (sealed vaults): File > New folder
// (Ctrl+Shift+N, also in the context menu), Rename (F2) and up to the folder above (Alt+Up).
inline constexpr int kNewFolder = ProgramId(32830);
inline constexpr int kRename = ProgramId(32831);
inline constexpr int kFolderUp = ProgramId(32832);

// Ids of the bars and the first splitter pane.
inline constexpr int kToolBarId = FrameworkId(59392);
inline constexpr int kStatusBarId = FrameworkId(59393);
inline constexpr int kFirstPaneId = FrameworkId(59648);

// Sealed vaults: File > Convert to sealed vault...
inline constexpr int kConvertToSealed = ProgramId(32811);

}  // namespace cmd
