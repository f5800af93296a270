/* The resource library ovtdllid: the About dialog template and the splash picture, found by kind
   and number. The programs load the library at run time and look the function up by name. */
#ifndef OVTDLLID_H
#define OVTDLLID_H

enum {
  OVT_RT_BITMAP = 2, /* PNG bytes */
  OVT_RT_DIALOG = 5  /* XRC text, UTF-8 */
};

/* The numbers of the resources the library holds. */
enum {
  OVT_DIALOG_ABOUT = 500,
  OVT_BITMAP_SPLASH = 1310
};

#ifdef __cplusplus
extern "C" {
#endif

/* Points *data at the resource's bytes (which live as long as the library stays loaded) and
   *size at their count; returns 1 when found, 0 otherwise (leaving both untouched). */
int OvtFindResource(int kind, int number, const unsigned char** data, unsigned long* size);

/* The type of OvtFindResource, for looking it up with dlsym. */
typedef int (*OvtFindResourceFunction)(int kind, int number, const unsigned char** data,
                                       unsigned long* size);

#ifdef __cplusplus
}
#endif

#endif
