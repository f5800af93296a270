// The contents operations of one vault pane: listing, adding, dropping, getting and deleting
// files, with the exact messages the user sees.
#include "app/flows/contents_flow.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <optional>
#include <system_error>
#include <utility>

#include "access/vault_access.h"
#include "app/flows/folder_names.h"
#include "platform/file_time.h"
#include "platform/host_file.h"
#include "platform/host_paths.h"

namespace {

// A file can never be larger than the whole data area of a vault; anything beyond that is
// refused as "not enough space" without reading it into memory.
constexpr std::int64_t kLargestStorable = 2048LL * 512;

}  // namespace

std::size_t Utf8SequenceLength(const std::string& s, std::size_t i) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char c = byte(i);
  std::size_t n = 0;
  if (c < 0x80) return 1;
  if (c >= 0xC2 && c <= 0xDF) n = 2;
  else if (c >= 0xE0 && c <= 0xEF) n = 3;
  else if (c >= 0xF0 && c <= 0xF4) n = 4;
  else return 0;
  if (i + n > s.size()) return 0;
  for (std::size_t k = 1; k < n; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) return 0;
  }
  // Overlong forms, surrogates and code points beyond U+10FFFF.
  if (c == 0xE0 && byte(i + 1) < 0xA0) return 0;
  if (c == 0xED && byte(i + 1) > 0x9F) return 0;
  if (c == 0xF0 && byte(i + 1) < 0x90) return 0;
  if (c == 0xF4 && byte(i + 1) > 0x8F) return 0;
  return n;
}

std::string LimitNameBytes(const std::string& name, std::size_t limit) {
  if (name.size() <= limit) return name;
  std::size_t end = 0;
  while (end < limit) {
    std::size_t n = Utf8SequenceLength(name, end);
    if (n == 0) n = 1;  // a stray byte counts alone
    if (end + n > limit) break;
    end += n;
  }
  return name.substr(0, end);
}

std::string FormatListDate(std::int64_t time) {
  std::tm local {};
  if (!platform::LocalCalendarTime(time, local)) return std::string();
  char text[32];
  std::snprintf(text, sizeof text, "%02d-%02d-%4d", local.tm_mon + 1, local.tm_mday,
                local.tm_year + 1900);
  return text;
}

std::string FormatListSize(std::int64_t length) { return std::to_string(length); }

std::int64_t HostCreationTime(const std::string& path) {
  std::int64_t seconds = 0;
  if (!platform::GetFileCreationTime(path, &seconds)) return 0;
  return seconds;
}

bool ContentsFlow::ReadHostFile(const std::string& path, std::vector<unsigned char>* data,
                                bool* tooLarge) {
  platform::HostFileData host;
  int error = 0;
  switch (platform::ReadHostFile(path, kLargestStorable, host, error)) {
    case platform::HostRead::kOk:
      *tooLarge = false;
      data->swap(host.bytes);
      return true;
    case platform::HostRead::kTooLarge:
      *tooLarge = true;
      return true;
    default:
      return false;
  }
}

std::int64_t ContentsVault::AddFrom(const std::string& name, std::int64_t size,
                                    const vault::Source& source, std::int64_t time,
                                    const vault::Work&) {
  std::vector<unsigned char> data(static_cast<std::size_t>(std::max<std::int64_t>(size, 0)));
  if (!data.empty() && !source(0, data.data(), data.size())) return -1;
  return AddFile(name, data, time);
}

std::int64_t ContentsFlow::HostBytes(const std::vector<std::string>& paths) {
  std::int64_t bytes = 0;
  for (const std::string& path : paths) {
    std::error_code error;
    const auto size = std::filesystem::file_size(path, error);
    if (!error) bytes += static_cast<std::int64_t>(size);
  }
  return bytes;
}

void ContentsFlow::ShowDamaged() {
  ui_.ShowMessage(access_text::kDamaged, "Error", MsgButtons::Ok, MsgIcon::Error);
}

ContentsFlow::ContentsFlow(ContentsUi& ui, ContentsVault& vault,
                           std::function<std::string()> productName)
    : ui_(ui), vault_(vault), productName_(std::move(productName)) {}

ContentsFlow::ContentsFlow(ContentsUi& ui, ContentsVault& vault, const std::string& productName)
    : ContentsFlow(ui, vault, [productName] { return productName; }) {}

void ContentsFlow::FillList() {
  if (!vault_.IsOpen()) return;
  std::vector<ContentsRow> rows;
  if (vault_.ListFolder(folder_, rows).ok()) InsertRows(rows);
}

std::string ContentsFlow::PathIn(const std::string& folder, const std::string& name) {
  return folder == kRootFolder ? name : JoinVaultPath(folder, name);
}

bool ContentsFlow::RefuseWhenClosed() {
  if (vault_.IsOpen()) return false;
  ui_.ShowMessage(contents_text::kNotOpenText, contents_text::kNotOpenCaption,
                  MsgButtons::Ok, MsgIcon::None);
  return true;
}

namespace {

// Sets a flag for as long as it lives.
class FlagWhile {
 public:
  FlagWhile(bool& flag, bool value) : flag_(flag) { flag_ = value; }
  ~FlagWhile() { flag_ = false; }
  FlagWhile(const FlagWhile&) = delete;
  FlagWhile& operator=(const FlagWhile&) = delete;

 private:
  bool& flag_;
};

}  // namespace

void ContentsFlow::AddFiles() {
  if (RefuseWhenClosed()) return;
  std::vector<std::string> paths;
  if (!ui_.ChooseFilesToAdd(&paths)) return;
  const FlagWhile several(severalFiles_, paths.size() > 1);
  // One work for all the files and folder trees: a Cancel stops after the file under way.
  std::vector<std::optional<HostTree>> trees;
  std::int64_t files = 0;
  std::int64_t bytes = 0;
  WorkSession session(*work_);
  if (!WalkAdd(session, paths, trees, files, bytes)) return;
  ++sessions_;
  session.Begin("Adding files", files, bytes);
  for (std::size_t i = 0; i < paths.size() && !work_->Cancelled(); ++i) {
    if (trees[i]) {
      AddTreeInto(paths[i], *trees[i], folder_, false);
    } else {
      AddOneFile(paths[i]);
    }
  }
  --sessions_;
}

bool ContentsFlow::WalkAdd(WorkSession& session, const std::vector<std::string>& paths,
                           std::vector<std::optional<HostTree>>& trees, std::int64_t& files,
                           std::int64_t& bytes) {
  const bool folders = FoldersOn();
  return session
      .Walk("Adding files",
            [&](const vault::Work& w) { return PlanAdd(paths, folders, trees, files, bytes, w); })
      .ok();
}

void ContentsFlow::ShowNotAdded(const std::string& name, const std::string& text,
                                const std::string& caption) {
  const std::string named = severalFiles_
                                ? contents_text::kNotAddedBefore + name +
                                      contents_text::kNotAddedAfter + text
                                : text;
  ui_.ShowMessage(named, caption, MsgButtons::Ok, MsgIcon::Error);
}

std::int64_t ContentsFlow::StreamHostFile(const std::string& hostPath, const std::string& name,
                                          std::int64_t time, bool* cancelled) {
  platform::HostFile host;
  if (!host.Open(hostPath)) return -1;
  const vault::Source source = [&host](std::int64_t offset, std::uint8_t* out, std::size_t size) {
    return host.ReadAt(offset, out, size);
  };
  std::int64_t id = -1;
  work_->RunItem(name, host.Size(), [&](const vault::Work& work) {
    id = vault_.AddFrom(name, host.Size(), source, time, work);
    return id == -1 ? vault::Status(vault::ErrorKind::kIo) : vault::Status::Ok();
  });
  *cancelled = id == -1 && vault_.Cancelled();
  return id;
}

bool ContentsFlow::AddOneFile(const std::string& hostPath) {
  return AddFileInto(hostPath, folder_);
}

bool ContentsFlow::AddFileInto(const std::string& hostPath, const std::string& folder) {
  // An add of one file outside an add of several is a work of its own.
  std::optional<WorkSession> session;
  if (sessions_ == 0) session.emplace(*work_, "Adding files", 1, HostBytes({hostPath}));
  const bool whole = vault_.ReadsFilesWhole();
  std::vector<unsigned char> data;
  bool tooLarge = false;
  if (whole) {
    if (!ReadHostFile(hostPath, &data, &tooLarge)) return false;
  } else if (!platform::HostFile().Open(hostPath)) {
    return false;  // as a file that cannot be read whole: nothing is said
  }

  std::string name = platform::BaseName(hostPath);
  if (name.size() > vault_.LongestName()) {
    if (!ui_.AskShorterName(&name)) return false;
    name = LimitNameBytes(name, vault_.LongestName());
    if (name.empty()) return false;
  }
  if (vault_.FindPath(PathIn(folder, name)) != -1) {
    ui_.ShowMessage(contents_text::kDuplicateBefore + name + contents_text::kDuplicateAfter,
                    contents_text::kDuplicateCaption, MsgButtons::Ok, MsgIcon::Error);
    return false;
  }
  const std::int64_t time = HostCreationTime(hostPath);
  std::int64_t id = -1;
  if (!whole) {
    bool cancelled = false;
    id = StreamHostFile(hostPath, PathIn(folder, name), time, &cancelled);
    // A cancelled file is not in the vault, and the user knows why.
    if (cancelled) return false;
  } else if (!tooLarge) {
    work_->RunItem(name, static_cast<std::int64_t>(data.size()), [&](const vault::Work&) {
      id = vault_.AddFile(PathIn(folder, name), data, time);
      return vault::Status::Ok();
    });
  }
  if (id == -1) {
    const std::string problem = tooLarge ? std::string() : vault_.WriteProblem();
    if (!tooLarge && vault_.Damaged()) {
      ShowNotAdded(name, access_text::kDamaged, "Error");
    } else if (!problem.empty()) {
      ShowNotAdded(name, problem, "Error");
    } else if (vault_.DirectoryFull()) {
      ShowNotAdded(name, contents_text::kDirectoryFullText, contents_text::kNoSpaceCaption);
    } else {
      ShowNotAdded(name, contents_text::kNoSpaceText, contents_text::kNoSpaceCaption);
    }
    return false;
  }
  ContentsRow row;
  row.name = name;
  row.time = vault_.GetStoredTime(id);
  row.length = vault_.GetDataLength(id);
  ui_.EntryAdded(folder, row);
  return true;
}

void ContentsFlow::DropFiles(const std::vector<std::string>& paths) {
  if (RefuseWhenClosed()) return;
  const FlagWhile several(severalFiles_, paths.size() > 1);
  const std::string question = contents_text::kDropQuestion;
  const auto mark = question.find("%s");
  // One work for all the files and folder trees, walked before the first question.
  std::vector<std::optional<HostTree>> trees;
  std::int64_t files = 0;
  std::int64_t bytes = 0;
  WorkSession session(*work_);
  if (!WalkAdd(session, paths, trees, files, bytes)) return;  // a Cancel there: nothing asked
  ++sessions_;
  session.Begin("Adding files", files, bytes);
  for (std::size_t i = paths.size(); i-- > 0 && !work_->Cancelled();) {
    const std::string& path = paths[i];
    const std::string text = question.substr(0, mark) + path + question.substr(mark + 2);
    const MsgResult answer =
        ui_.ShowMessage(text, productName_(), MsgButtons::YesNoCancel, MsgIcon::None);
    if (answer != MsgResult::Cancel && trees[i]) {
      // A host folder comes with its tree; Yes deletes what was stored of it.
      AddTreeInto(path, *trees[i], folder_, answer == MsgResult::Yes);
    } else if (answer == MsgResult::Yes) {
      // The original goes only once the vault holds its copy; a failure to delete is silent.
      if (AddOneFile(path)) std::remove(path.c_str());
    } else if (answer == MsgResult::No) {
      AddOneFile(path);
    }
  }
  --sessions_;
}

int ContentsFlow::SelectedRow() {
  const int row = ui_.SelectionMark();
  if (row == -1) ShowSelectOneFile();
  return row;
}

void ContentsFlow::ShowSelectOneFile() {
  ui_.ShowMessage(contents_text::kSelectText, contents_text::kSelectCaption, MsgButtons::Ok,
                  MsgIcon::None);
}

bool ContentsFlow::StillStored(const std::string& name) {
  if (vault_.FindPath(PathIn(folder_, name)) != -1) return true;
  // A vault that a change closed, or that cannot be read, is said to be so; its rows stay, for
  // the vault may well still hold their files.
  if (const std::string problem = vault_.WriteProblem(); !problem.empty()) {
    ui_.ShowMessage(problem, "Error", MsgButtons::Ok, MsgIcon::Error);
    return false;
  }
  ui_.ShowMessage(contents_text::kGoneBefore + name + contents_text::kGoneAfter,
                  contents_text::kSelectCaption, MsgButtons::Ok, MsgIcon::Warning);
  ui_.EntryRemoved(folder_, name);
  return false;
}

void ContentsFlow::Get() {
  const int row = SelectedRow();
  if (row == -1) return;
  const RowKind kind = ui_.KindOfRow(row);
  if (kind == RowKind::kParent) {
    ShowSelectOneFile();
    return;
  }
  const std::string name = ui_.RowName(row);
  if (!StillStored(name)) return;
  if (kind == RowKind::kFolder) {
    GetFolderRow(name);
    return;
  }
  std::string hostPath;
  if (!ui_.ChooseExtractPath(name, &hostPath)) return;
  const std::string path = PathIn(folder_, name);
  const std::int64_t size = vault_.SizeOf(path);
  const WorkSession session(*work_, "Getting files", 1, size);
  work_->RunItem(name, size, [&](const vault::Work& work) {
    vault_.ExtractPathWith(path, hostPath, work);
    return vault::Status::Ok();
  });
}

void ContentsFlow::Delete() {
  const int row = SelectedRow();
  if (row != -1) DeleteRow(row);
}

void ContentsFlow::DeleteRow(int row) {
  const RowKind kind = ui_.KindOfRow(row);
  if (kind == RowKind::kParent) {
    ShowSelectOneFile();
    return;
  }
  const std::string name = ui_.RowName(row);
  if (!StillStored(name)) return;
  if (kind == RowKind::kFolder) {
    DeleteFolderRow(name);
    return;
  }
  if (ui_.ShowMessage(contents_text::kDeleteQuestion, productName_(), MsgButtons::YesNo,
                      MsgIcon::Question) != MsgResult::Yes) {
    return;
  }
  // A large file of a sealed vault takes a while to delete: it runs as long work too.
  bool deleted = false;
  {
    const std::string path = PathIn(folder_, name);
    const WorkSession session(*work_, "Deleting", 1, 0);
    work_->RunItem(name, 0, [&](const vault::Work&) {
      deleted = vault_.DeletePath(path);
      return vault::Status::Ok();
    });
  }
  if (!deleted) {
    // The file is still there when the vault is damaged or cannot be written, and so is its row.
    if (vault_.Damaged()) {
      ShowDamaged();
      return;
    }
    if (const std::string problem = vault_.WriteProblem(); !problem.empty()) {
      ui_.ShowMessage(problem, "Error", MsgButtons::Ok, MsgIcon::Error);
      return;
    }
  }
  ui_.EntryRemoved(folder_, name);
}

void ContentsFlow::NotYetAvailable() {
  ui_.ShowMessage(contents_text::kLaterText, contents_text::kLaterCaption, MsgButtons::Ok,
                  MsgIcon::None);
}
