// The views' link to the rest of the program: the bridge the application installed.
#include "app/flows/view_bridge.h"

#include <cassert>

namespace view_bridge {
namespace {

Bridge* installed = nullptr;

}  // namespace

void Install(Bridge* bridge) { installed = bridge; }

Bridge& Installed() {
  assert(installed && "no view bridge installed");
  return *installed;
}

}  // namespace view_bridge
