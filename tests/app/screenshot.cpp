// A small tool of the end-to-end test: saves the whole X screen of $DISPLAY as a PNG file.
#include <cstdio>

#include <wx/app.h>
#include <wx/bitmap.h>
#include <wx/dcmemory.h>
#include <wx/dcscreen.h>
#include <wx/image.h>
#include <wx/init.h>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s file.png\n", argv[0]);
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
    const wxSize size = screen.GetSize();
    wxBitmap bitmap(size);
    wxMemoryDC memory(bitmap);
    memory.Blit(0, 0, size.x, size.y, &screen, 0, 0);
    memory.SelectObject(wxNullBitmap);
    saved = bitmap.SaveFile(path, wxBITMAP_TYPE_PNG);
  }
  wxEntryCleanup();
  return saved ? 0 : 1;
}
