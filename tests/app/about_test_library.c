/* Stand-ins for the resource library in About box tests: built once without template 500 and
   once (ABOUT_BROKEN_TEMPLATE) with a template 500 that is not well-formed XRC. */
#include "resources/ovtdllid.h"

#include <string.h>

__attribute__((visibility("default"))) int OvtFindResource(int kind, int number,
                                                           const unsigned char** data,
                                                           unsigned long* size) {
#ifdef ABOUT_BROKEN_TEMPLATE
  static const char kBroken[] =
      "<?xml version=\"1.0\"?><resource><object class=\"wxDialog\" name=\"500\"><title>About";
  if (kind == OVT_RT_DIALOG && number == OVT_DIALOG_ABOUT) {
    *data = (const unsigned char*)kBroken;
    *size = (unsigned long)strlen(kBroken);
    return 1;
  }
#else
  (void)kind;
  (void)number;
  (void)data;
  (void)size;
#endif
  return 0;
}
