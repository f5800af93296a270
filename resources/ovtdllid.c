/* The resource library: finds the embedded About template and splash picture by kind and
   number. The data arrays are generated from resources/ at build time. */
#include "resources/ovtdllid.h"

#include <stddef.h>

extern const unsigned char ovt_dialog_500[];
extern const unsigned long ovt_dialog_500_size;
extern const unsigned char ovt_bitmap_1310[];
extern const unsigned long ovt_bitmap_1310_size;

struct OvtResource {
  int kind;
  int number;
  const unsigned char* data;
  const unsigned long* size;
};

static const struct OvtResource kResources[] = {
    {OVT_RT_DIALOG, OVT_DIALOG_ABOUT, ovt_dialog_500, &ovt_dialog_500_size},
    {OVT_RT_BITMAP, OVT_BITMAP_SPLASH, ovt_bitmap_1310, &ovt_bitmap_1310_size},
};

__attribute__((visibility("default"))) int OvtFindResource(int kind, int number,
                                                           const unsigned char** data,
                                                           unsigned long* size) {
  size_t i;
  for (i = 0; i < sizeof kResources / sizeof kResources[0]; ++i) {
    if (kResources[i].kind == kind && kResources[i].number == number) {
      if (data) *data = kResources[i].data;
      if (size) *size = *kResources[i].size;
      return 1;
    }
  }
  return 0;
}
