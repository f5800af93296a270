// DirectWork: the items of long work run at once on the calling thread; RunEachFile: a list of
// files as the items of one work.
#include "app/flows/long_work.h"

// Runs each body at once on the calling thread, handing it a vault::Work whose cancel flag is
// cancel_, so RequestCancel reaches the vault operation under way. Walk clears the flag; RunItem
// and RunUncounted keep it as Begin or an earlier cancel left it.
vault::Status DirectWork::Walk(const std::string&, const Body& body) {
  cancel_ = false;
  vault::Work work;
  work.cancel = &cancel_;
  return body(work);
}

vault::Status DirectWork::RunUncounted(const Body& body) {
  vault::Work work;
  work.cancel = &cancel_;
  return body(work);
}

// Total 0 leaves the count open; without a cancel flag the walk always goes on.
bool WalkGoesOn(const vault::Work& work, std::int64_t found) {
  if (work.progress) work.progress(found, 0);
  return work.cancel == nullptr || !work.cancel->load();
}

vault::Status DirectWork::RunItem(const std::string&, std::int64_t, const Body& body) {
  vault::Work work;
  work.cancel = &cancel_;
  return body(work);
}

vault::Status RunEachFile(
    LongWork& work, const std::string& title, const std::vector<vault::Entry>& files,
    const std::function<vault::Status(const vault::Entry& file, const vault::Work& w)>& each) {
  std::int64_t bytes = 0;
  for (const vault::Entry& file : files) bytes += file.size;
  // Its destructor calls End on every return below.
  const WorkSession session(work, title, static_cast<std::int64_t>(files.size()), bytes);
  for (const vault::Entry& file : files) {
    if (work.Cancelled()) return vault::Status(vault::ErrorKind::kCancelled);
    const vault::Status s =
        work.RunItem(file.name, file.size, [&](const vault::Work& w) { return each(file, w); });
    if (!s.ok()) return s;
  }
  return vault::Status::Ok();
}
