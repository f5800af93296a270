// StoreContents: the contents operations' view of a vault, served by the document's vault (any
// engine, through the vault interface) and by the application's "vault open" state.
#pragma once

#include <functional>

#include "app/flows/contents_flow.h"
#include "vault/vault.h"

class StoreContents : public ContentsVault {
 public:
  // `vault` gives the vault of the view's document (null while there is none); `isOpen` tells
  // whether a vault has been opened or created in this run. Both are asked at each call.
  StoreContents(std::function<vault::Vault*()> vault, std::function<bool()> isOpen);

  bool IsOpen() override;
  std::vector<ContentsRow> List() override;
  std::int64_t FindPath(const std::string& name) override;
  std::int64_t AddFile(const std::string& name, const std::vector<unsigned char>& data,
                       std::int64_t time) override;
  std::int64_t GetDataLength(std::int64_t id) override;
  std::int64_t GetStoredTime(std::int64_t id) override;
  bool DeletePath(const std::string& name) override;
  void ExtractPath(const std::string& name, const std::string& hostPath) override;
  bool Damaged() override;
  std::string WriteProblem() override;
  bool DirectoryFull() override;
  bool ReadsFilesWhole() override;
  std::int64_t AddFrom(const std::string& name, std::int64_t size, const vault::Source& source,
                       std::int64_t time, const vault::Work& work) override;
  void ExtractPathWith(const std::string& name, const std::string& hostPath,
                       const vault::Work& work) override;
  std::int64_t SizeOf(const std::string& name) override;
  bool Cancelled() override;

  bool FoldersSupported() override;
  bool RenameSupported() override;
  std::size_t LongestName() override;
  vault::Status ListFolder(const std::string& folder, std::vector<ContentsRow>& rows) override;
  vault::Status FindEntry(const std::string& path, vault::Entry& entry) override;
  vault::Status MakeFolder(const std::string& path) override;
  vault::Status Move(const std::string& from, const std::string& to) override;
  vault::Status DeleteTree(const std::string& path, LongWork& work) override;
  TreeOutcome AddHostTree(const std::string& hostFolder, const std::vector<TreeEntry>& entries,
                          const std::string& path, LongWork& work, AddMode mode) override;
  TreeOutcome ExtractTree(const std::string& path, const std::string& dest,
                          LongWork& work) override;

 private:
  std::function<vault::Vault*()> vault_;
  std::function<bool()> isOpen_;
  // The outcome `s` of an operation, kept as the last one; a vault that is gone says so.
  vault::Status Keep(vault::Status s);
  vault::Status Missing();

  vault::Status last_;  // the outcome of the last operation
  vault::Entry added_;  // the file the last AddFile stored
};
