/* A resource library that holds nothing: the splash program finds no bitmap 1310 in it. */
#include "resources/ovtdllid.h"

__attribute__((visibility("default"))) int OvtFindResource(int kind, int number,
                                                           const unsigned char** data,
                                                           unsigned long* size) {
  (void)kind;
  (void)number;
  (void)data;
  (void)size;
  return 0;
}
