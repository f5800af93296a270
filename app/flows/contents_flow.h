// The contents operations of one vault pane (listing, add, drop, get, delete, placeholders) as a
// plain class that reaches the user and the vault only through the narrow interfaces below.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "access/shared_texts.h"
#include "access/user_interface.h"
#include "app/flows/failure_words.h"
#include "app/flows/long_work.h"
#include "app/flows/pane_rows.h"
#include "app/flows/tree_work.h"
#include "vault/vault.h"

// One row of a contents pane: what the list shows of one stored file or folder.
struct ContentsRow {
  std::string name;         // the stored name, byte for byte (not necessarily valid UTF-8)
  std::int64_t time = 0;    // seconds since 1970-01-01 00:00 UTC
  std::int64_t length = 0;  // data length in bytes
  bool folder = false;      // a folder (vaults that hold folders), else a file
};

// The longest name the classic vault holds, in bytes.
inline constexpr std::size_t kMaxStoredName = 255;

// What the contents operations need of the user interface: message boxes, the file dialogs, the
// shorter-name dialog and the rows of this pane's list control (row 0 is the top row).
class ContentsUi {
 public:
  virtual ~ContentsUi() = default;

  // A modal message box with exactly this text, caption, buttons and icon.
  virtual MsgResult ShowMessage(const std::string& text, const std::string& caption,
                                    MsgButtons buttons, MsgIcon icon) = 0;
  // The open dialog with multiple selection ("All files"). False when cancelled; otherwise the
  // full host paths in the order the dialog lists them.
  virtual bool ChooseFilesToAdd(std::vector<std::string>* paths) = 0;
  // The save dialog starting with `name`, asking before it overwrites. False when cancelled.
  virtual bool ChooseExtractPath(const std::string& name, std::string* path) = 0;
  // The shorter-name dialog, starting empty. False when cancelled; otherwise `name` holds the
  // non-empty name the user typed.
  virtual bool AskShorterName(std::string* name) = 0;

  // The row selected last, -1 when there is none.
  virtual int SelectionMark() = 0;
  // The stored name of a row (the text of column 0, byte for byte).
  virtual std::string RowName(int row) = 0;
  // Inserts a row at the top of this pane's list (a full listing).
  virtual void InsertRow(const ContentsRow& row) = 0;
  // A full listing into the emptied list: `rows` in the order the vault gives them, each as if
  // inserted at the top in turn (the last one ends up first). A pane that keeps its rows as data
  // takes them all at once.
  virtual void ShowListing(const std::vector<ContentsRow>& rows) {
    for (const ContentsRow& row : rows) InsertRow(row);
  }
  // A file was stored: its row goes on top of the list of every pane of the vault, so that the
  // panes keep showing the same files.
  virtual void FileAdded(const ContentsRow& row) = 0;
  // The vault holds no file of that name (any more): its row leaves the list of every pane.
  virtual void FileRemoved(const std::string& name) = 0;

  // --- Folders (vaults that hold them). The defaults suit a pane without folders. ---
  virtual RowKind KindOfRow(int row) {
    (void)row;
    return RowKind::kFile;
  }
  // Empties this pane's list before the rows of another folder go in.
  virtual void ClearRows() {}
  // The pane now lists `folder` (a "/"-path); its ".." row and where it shows the path follow.
  virtual void FolderShown(const std::string& folder) { (void)folder; }
  // Selects the row named `name` alone and scrolls to it (nothing when there is none).
  virtual void SelectRowNamed(const std::string& name) { (void)name; }
  // The name dialog with `caption` and `prompt`, starting with `*name`. False when cancelled;
  // otherwise `*name` holds what the user typed.
  virtual bool AskName(const std::string& caption, const std::string& prompt, std::string* name) {
    (void)caption, (void)prompt, (void)name;
    return false;
  }
  // A folder chooser for getting the vault folder `name` out: the host folder it goes into.
  // False when cancelled.
  virtual bool ChooseGetFolder(const std::string& name, std::string* hostFolder) {
    (void)name, (void)hostFolder;
    return false;
  }
  // Changes for every pane of the vault that lists `folder`: an entry stored there, gone from
  // there, or renamed there.
  virtual void EntryAdded(const std::string& folder, const ContentsRow& row) {
    (void)folder;
    FileAdded(row);
  }
  virtual void EntryRemoved(const std::string& folder, const std::string& name) {
    (void)folder;
    FileRemoved(name);
  }
  virtual void EntryRenamed(const std::string& folder, const std::string& from,
                            const std::string& to) {
    (void)folder, (void)from, (void)to;
  }
  // The folder `from` moved to `to`, or was deleted when `to` is empty: a pane at or below it
  // follows it (FolderAfterMove).
  virtual void FolderMoved(const std::string& from, const std::string& to) {
    (void)from, (void)to;
  }
};

// What the contents operations need of the vault: the application's "vault open" state and the
// store operations on the current directory.
class ContentsVault {
 public:
  virtual ~ContentsVault() = default;

  // True once a vault has been opened or created in this run.
  virtual bool IsOpen() = 0;
  // The entries of the current directory, in directory order.
  virtual std::vector<ContentsRow> List() = 0;
  // Id of the entry of that name in the current directory, or -1.
  virtual std::int64_t FindPath(const std::string& name) = 0;
  // Stores a new file with `time` as its stored time, in one change of the vault. Id of the new
  // file, or -1 when the vault has not room for it (nothing stored then).
  virtual std::int64_t AddFile(const std::string& name, const std::vector<unsigned char>& data,
                               std::int64_t time) = 0;
  // The data bytes of the file `id` (one AddFile or AddFrom just stored).
  virtual std::int64_t GetDataLength(std::int64_t id) = 0;
  // The time the vault stored for the file `id` (one AddFile or AddFrom just stored): the time
  // given, as far as the vault keeps it (a classic vault keeps its low 32 bits).
  virtual std::int64_t GetStoredTime(std::int64_t id) = 0;
  virtual bool DeletePath(const std::string& name) = 0;
  virtual void ExtractPath(const std::string& name, const std::string& hostPath) = 0;

  // --- Long work: adds and gets that take a while run as items of a LongWork ---
  // Whether a host file is read whole before it is stored (a vault whose files are all small,
  // with the space check made on the data) instead of piece by piece while it is stored.
  virtual bool ReadsFilesWhole() { return true; }
  // As AddFile, with the data taken from `source` piece by piece under `work` (its progress and
  // cancel flag). A cancelled add stores nothing, and Cancelled() then says so.
  virtual std::int64_t AddFrom(const std::string& name, std::int64_t size,
                               const vault::Source& source, std::int64_t time,
                               const vault::Work& work);
  // As ExtractPath, under `work`; a cancelled extraction leaves nothing behind.
  virtual void ExtractPathWith(const std::string& name, const std::string& hostPath,
                               const vault::Work& work) {
    (void)work;
    ExtractPath(name, hostPath);
  }
  // The data bytes of the file of that name (for the progress), 0 when unknown.
  virtual std::int64_t SizeOf(const std::string& name) {
    (void)name;
    return 0;
  }
  // After a failed AddFrom: true when the user cancelled it.
  virtual bool Cancelled() { return false; }

  // After a failed AddFile or DeletePath: true when it failed because the vault is
  // damaged (it then wrote nothing).
  virtual bool Damaged() = 0;
  // After a failed FindPath, AddFile or DeletePath: what to tell the user when the vault file
  // could not be read or written, or a change closed the vault (empty when it failed for another
  // reason).
  virtual std::string WriteProblem() = 0;
  // True when the current directory holds as many entries as it can (255 in the root), so that
  // no file can be added to it whatever the free space.
  virtual bool DirectoryFull() = 0;

  // --- Folders and renaming (sealed vaults). A classic vault has neither: the defaults. ---
  // Paths are "/"-paths from the root; in the root the contents flow passes bare names.
  virtual bool FoldersSupported() { return false; }
  virtual bool RenameSupported() { return false; }
  // The longest name the vault holds, in bytes.
  virtual std::size_t LongestName() { return kMaxStoredName; }
  // The entries of `folder`, in listing order, folders marked.
  virtual vault::Status ListFolder(const std::string& folder, std::vector<ContentsRow>& rows) {
    if (folder != "/") return vault::Status(vault::ErrorKind::kUnsupported);
    rows = List();
    return vault::Status::Ok();
  }
  virtual vault::Status FindEntry(const std::string& path, vault::Entry& entry) {
    (void)path, (void)entry;
    return vault::Status(vault::ErrorKind::kUnsupported);
  }
  virtual vault::Status MakeFolder(const std::string& path) {
    (void)path;
    return vault::Status(vault::ErrorKind::kUnsupported);
  }
  // Moves or renames an entry (its folder's tree with it).
  virtual vault::Status Move(const std::string& from, const std::string& to) {
    (void)from, (void)to;
    return vault::Status(vault::ErrorKind::kUnsupported);
  }
  // Deletes a folder with everything in it; under `work` file by file, so that a large tree
  // shows its progress and a Cancel keeps what was not deleted yet (kCancelled).
  virtual vault::Status DeleteTree(const std::string& path, LongWork& work) {
    (void)path, (void)work;
    return vault::Status(vault::ErrorKind::kUnsupported);
  }
  // Adds the host folder `hostFolder`'s tree `entries` (walked already) as the new folder
  // `path`, file by file under `work` (AddHostEntries: in a work begun by the caller).
  virtual TreeOutcome AddHostTree(const std::string& hostFolder,
                                  const std::vector<TreeEntry>& entries, const std::string& path,
                                  LongWork& work, AddMode mode) {
    (void)hostFolder, (void)entries, (void)path, (void)work, (void)mode;
    return TreeOutcome::Of(vault::Status(vault::ErrorKind::kUnsupported));
  }
  // Writes the folder `path` with its tree into the host folder `dest`, file by file under
  // `work`, replacing no host file (ExtractTree).
  virtual TreeOutcome ExtractTree(const std::string& path, const std::string& dest,
                                  LongWork& work) {
    (void)path, (void)dest, (void)work;
    return TreeOutcome::Of(vault::Status(vault::ErrorKind::kUnsupported));
  }
};

// The exact texts the contents operations show.
namespace contents_text {
inline constexpr const char* kNotOpenText = "You should open vault before any operation";
inline constexpr const char* kNotOpenCaption = "Vault hasn't been opened";
inline constexpr const char* kSelectText = "You must select one file";
inline constexpr const char* kSelectCaption = "Warning";
inline constexpr const char* kDuplicateBefore = "The file ";
inline constexpr const char* kDuplicateAfter = " is already exist in the vault.";
inline constexpr const char* kDuplicateCaption = "Unable to add file";
inline constexpr const char* kNoSpaceText = access_text::kNoSpace;
inline constexpr const char* kDirectoryFullText = access_text::kFolderFull;
// In an add of several files a message about one of them starts by naming it.
inline constexpr const char* kNotAddedBefore = "The file ";
inline constexpr const char* kNotAddedAfter = " was not added.\n";
inline constexpr const char* kCannotWriteText = failure_words::kCannotWrite;
inline constexpr const char* kNoSpaceCaption = "Error!";
inline constexpr const char* kDropQuestion =
    "You are drag'n'dropping a file into the vault.\nDo you want to delete original file %s?";
// A row whose file the vault no longer holds.
inline constexpr const char* kGoneBefore = "The file ";
inline constexpr const char* kGoneAfter = " is not in the vault any more.";
inline constexpr const char* kDeleteQuestion = "Do you really want to delete this file(s)?";
inline constexpr const char* kLaterText = "Sorry, but this function will be added later :)";
inline constexpr const char* kLaterCaption = "Sorry!";
}  // namespace contents_text

// Length of the valid UTF-8 sequence that starts at `s[i]`, 0 when none does.
std::size_t Utf8SequenceLength(const std::string& s, std::size_t i);

// Cuts `name` to at most `limit` bytes without splitting a UTF-8 sequence of valid text.
std::string LimitNameBytes(const std::string& name, std::size_t limit = kMaxStoredName);

// The "Date" cell of a stored time: local month, day and year as "%02d-%02d-%4d"; empty when the
// time cannot be converted.
std::string FormatListDate(std::int64_t time);
// The "Size" cell: the length in bytes, in decimal digits.
std::string FormatListSize(std::int64_t length);

// The creation time of a host file (platform::GetFileCreationTime: its birth time where the file
// system keeps one, else its modification time), in seconds since 1970; 0 when it cannot be
// read.
std::int64_t HostCreationTime(const std::string& path);

// The contents operations of one pane. Holds references only: `ui` and `vault` outlive it.
class ContentsFlow {
 public:
  // `productName` gives the caption of the questions about a file (drop and delete), asked
  // each time a question is shown.
  ContentsFlow(ContentsUi& ui, ContentsVault& vault, std::function<std::string()> productName);
  ContentsFlow(ContentsUi& ui, ContentsVault& vault, const std::string& productName);
  virtual ~ContentsFlow() = default;

  // Lists the current directory into the (emptied) list: each entry inserted at the top, so the
  // last entry of the directory ends up first. Nothing when no vault is open.
  void FillList();
  // Adds the files chosen in the open dialog, one after the other; a failure does not stop the
  // others.
  void AddFiles();
  // Stores one host file in the current directory and lists it at the top; true only when it
  // was stored.
  bool AddOneFile(const std::string& hostPath);
  // Offers each dropped path, the last one first, with the delete-original question.
  void DropFiles(const std::vector<std::string>& paths);
  // Copies the selected row's file out of the vault to a path chosen in the save dialog.
  // A row whose file the vault no longer holds is said to be gone, and it goes.
  void Get();
  // Asks, then deletes the selected row's file and removes its row from every pane (a row whose
  // file is gone already: as in Get).
  void Delete();
  void DeleteRow(int row);
  // The placeholder message of commands that are not there yet.
  void NotYetAvailable();
  // Where adds and gets run their work (not owned; null: at once, with nothing shown).
  void SetLongWork(LongWork* work) { work_ = work != nullptr ? work : &direct_; }
  // Where this pane's long work runs (for work on whole trees: see tree_work.h).
  LongWork& Work() { return *work_; }

  // --- Folders (folder_flow.cpp): a pane of a vault with folders lists one folder of it. ---
  // The folder the pane lists ("/" at first, and always in a classic vault).
  const std::string& Folder() const { return folder_; }
  // True when a vault is open.
  bool IsOpen() { return vault_.IsOpen(); }
  // True when a vault with folders is open, so that the folder and rename commands work.
  bool FoldersOn();
  // Why the folder and rename commands are off (empty when they are on).
  std::string FolderCommandsOff();
  // Where the pane is, for the status bar ("Folder: /a/b"); empty without folders.
  std::string LocationText();
  // Lists `folder` anew (or, when it went, the nearest folder above it that is there).
  void ShowFolder(const std::string& folder);
  // To the folder above, with the folder left selected; nothing in the root.
  void GoUp();
  void EnterFolder(const std::string& name);
  // A double click or Enter on a row: the ".." row goes up, a folder is entered, a file got.
  void OpenRow(int row);
  // Asks for a name (a free one offered) and makes the folder in the pane's folder.
  void NewFolder();
  // Whether the row can be renamed: a vault that renames, and a file or folder row.
  bool CanRename(int row);
  // Renames the row's entry to `newName` (the in-place edit ended); false, after telling why,
  // when the name is refused, and true when it changed or stayed as it was.
  bool RenameRow(int row, const std::string& newName);
  // Moves the entries `names` of `fromFolder` into `toFolder` (a drag from one pane to the
  // other), each on its own: a refused one is said and the others go on.
  void MoveInto(const std::string& fromFolder, const std::vector<std::string>& names,
                const std::string& toFolder);

 protected:
  // Reads a regular host file whole, opened without sharing and without waiting
  // (platform::ReadHostFile); false when it cannot be (a folder, a pipe, a device, a file in use,
  // a missing path). `tooLarge` is set instead of reading a file no vault
  // can hold. Tests replace it to offer names the host file system cannot hold.
  virtual bool ReadHostFile(const std::string& path, std::vector<unsigned char>* data,
                            bool* tooLarge);

 private:
  bool RefuseWhenClosed();
  // Tells why the file stored as `name` was not added; in an add of several files the text
  // first names the file.
  void ShowNotAdded(const std::string& name, const std::string& text, const std::string& caption);
  // Tells the user that the vault is damaged and nothing was changed.
  void ShowDamaged();
  // The selection mark; -1 after telling the user to select a file.
  int SelectedRow();
  void ShowSelectOneFile();
  // False, after telling the user and taking the row out of the panes, when the vault no longer
  // holds a file named `name` (something else changed it since the pane listed it).
  bool StillStored(const std::string& name);

  // Stores one host file in the vault folder `folder`; AddOneFile's work.
  bool AddFileInto(const std::string& hostPath, const std::string& folder);
  // The path in the vault of `name` in `folder`: the bare name in the root, as a classic vault
  // has always been asked.
  static std::string PathIn(const std::string& folder, const std::string& name);
  void InsertRows(const std::vector<ContentsRow>& rows);
  // False, after telling why, when the vault cannot take `name`.
  bool NameAccepted(const std::string& name);
  void ShowFolderFailure(const vault::Status& status, const std::string& name,
                         const std::string& folder);
  static ContentsRow RowOf(const std::string& name, const vault::Entry& entry);
  bool DeleteFolderRow(const std::string& name);
  // Writes the row's folder with its tree into a host folder the user chooses, as long work;
  // files there already stay, and a warning names them.
  void GetFolderRow(const std::string& name);

  // A host folder's tree, walked before its add begins; `unreadable` names the folder of it that
  // could not be read (nothing of the tree is added then).
  struct HostTree {
    TreePlan plan;
    std::string unreadable;
  };
  // The work of adding the host paths `paths` (files, and folders with their trees where
  // `folders`, which says that the vault holds folders): `trees` gets each host folder's tree at
  // its path's index (none for a file), `files` and `bytes` what the whole work stores. The walk
  // of an add (LongWork::Walk, under `work`): it touches neither the vault nor the user
  // interface. kCancelled when the user stopped it, else Ok.
  static vault::Status PlanAdd(const std::vector<std::string>& paths, bool folders,
                               std::vector<std::optional<HostTree>>& trees, std::int64_t& files,
                               std::int64_t& bytes, const vault::Work& work);
  // Walks the host paths of an add (PlanAdd) as the walk of `session`'s work, where the work
  // runs; false when the user stopped it there.
  bool WalkAdd(WorkSession& session, const std::vector<std::string>& paths,
               std::vector<std::optional<HostTree>>& trees, std::int64_t& files,
               std::int64_t& bytes);
  // Tells why a tree's work on the vault folder `top` failed (a cancel is no failure): the
  // entry it names, or `top` itself. False when there is nothing to tell.
  bool ShowTreeFailure(const TreeOutcome& outcome, const std::string& top);
  // Adds the host folder at `hostPath` with its tree (walked already) into the vault folder
  // `folder`, file by file within a work begun by the caller; with `move` each host file goes
  // once stored, and each host folder once emptied. True when all of it was stored.
  bool AddTreeInto(const std::string& hostPath, const HostTree& tree, const std::string& folder,
                   bool move);

  ContentsUi& ui_;
  ContentsVault& vault_;
  std::function<std::string()> productName_;
  // Stores one host file as `name`, read piece by piece while it is stored (as an item of the
  // long work); -1 when it was not stored, and `cancelled` then tells whether the user stopped it.
  std::int64_t StreamHostFile(const std::string& hostPath, const std::string& name,
                              std::int64_t time, bool* cancelled);
  // The data bytes of the host files at `paths`, for the progress of their add.
  static std::int64_t HostBytes(const std::vector<std::string>& paths);

  bool severalFiles_ = false;  // an add or drop of several files is under way
  DirectWork direct_;
  LongWork* work_ = &direct_;
  int sessions_ = 0;  // work sessions under way (an add of one file opens its own only outside)
  std::string folder_ = "/";   // the folder this pane lists
};
