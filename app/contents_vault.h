// StoreContents: the contents operations' view of a vault, served by a VaultStore and by the
// application's "vault open" state.
#pragma once

#include <functional>

#include "app/contents_flow.h"

class VaultStore;

class StoreContents : public ContentsVault {
 public:
  // `store` is the store of the view's document; `isOpen` tells whether a vault has been opened
  // or created in this run. Both are asked at each call; the store outlives this object.
  StoreContents(std::function<VaultStore*()> store, std::function<bool()> isOpen);

  bool IsOpen() override;
  std::vector<ContentsRow> List() override;
  std::int32_t FindPath(const std::string& name) override;
  std::int32_t AddFile(const std::string& name, const std::vector<unsigned char>& data,
                       std::int32_t time) override;
  std::int32_t GetDataLength(std::int32_t id) override;
  bool DeletePath(const std::string& name) override;
  void ExtractPath(const std::string& name, const std::string& hostPath) override;
  bool Damaged() override;
  std::string WriteProblem() override;
  bool DirectoryFull() override;

 private:
  std::function<VaultStore*()> store_;
  std::function<bool()> isOpen_;
};
