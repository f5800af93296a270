// A small tool of the GUI tests: saves the X screen of $DISPLAY, or the rectangle X Y WIDTH HEIGHT
// of it, as a PNG file. A fresh process reads the screen as it is now; a test program's own screen
// reads may come back with what it read before.
#include <cstdio>
#include <cstdlib>

#include <wx/app.h>
#include <wx/bitmap.h>
#include <wx/dcmemory.h>
#include <wx/dcscreen.h>
#include <wx/image.h>
#include <wx/init.h>

int main(int argc, char** argv) {
  if (argc != 2 && argc != 6) {
    std::fprintf(stderr, "usage: %s file.png [X Y WIDTH HEIGHT]\n", argv[0]);
    return 2;
  }
  const wxString path = wxString::FromUTF8(argv[1]);
  wxApp::SetInstance(new wxApp);
  int wxArgc = 1;
  if (!wxEntryStart(wxArgc, argv)) {
    std::fprintf(stderr, "no display\n");
    return 1;
  }
  wxInitAllImageHandlers();
  bool saved = false;
  {
    wxScreenDC screen;
    wxRect rect(wxPoint(0, 0), screen.GetSize());
    if (argc == 6) {
      rect = wxRect(std::atoi(argv[2]), std::atoi(argv[3]), std::atoi(argv[4]), std::atoi(argv[5]));
    }
    wxBitmap bitmap(rect.GetSize());
    wxMemoryDC memory(bitmap);
    memory.Blit(0, 0, rect.width, rect.height, &screen, rect.x, rect.y);
    memory.SelectObject(wxNullBitmap);
    saved = bitmap.SaveFile(path, wxBITMAP_TYPE_PNG);
  }
  wxEntryCleanup();
  return saved ? 0 : 1;
}
