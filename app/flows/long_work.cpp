// DirectWork: the items of long work run at once on the calling thread.
#include "app/flows/long_work.h"

vault::Status DirectWork::RunItem(const std::string&, std::int64_t, const Body& body) {
  vault::Work work;
  work.cancel = &cancel_;
  return body(work);
}
