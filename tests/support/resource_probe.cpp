// A small program for the installed-layout tests: loads the resource library as the programs do
// (mode 1: missing means the fatal message and exit status 1) and reports which help book the
// vault program's Help command would find.
#include <cstdio>

#include "resources/ovtdllid.h"
#include "support/environment.h"

int main() {
  LoadResourceLibrary(1, nullptr);
  const unsigned char* data = nullptr;
  unsigned long size = 0;
  std::printf("bitmap %d\n", FindLibraryResource(OVT_RT_BITMAP, OVT_BITMAP_SPLASH, &data, &size));
  std::printf("help %d\n", OpenHelp(nullptr, 1156, "tessarel", false));
  return 0;
}
