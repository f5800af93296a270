// The eleven tool-bar button images, drawn with simple shapes into images with alpha: 16 x 15
// pixels at the normal density, more on denser screens.
#include "app/windows/toolbar_images.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include <wx/brush.h>
#include <wx/font.h>
#include <wx/graphics.h>
#include <wx/pen.h>
#include <wx/image.h>

namespace {

// Colours shared by the images. Lighter and darker shades come from ChangeLightness, where values
// under 100 darken and values over 100 lighten.
const wxColour kInk(40, 40, 40);
const wxColour kPaper(255, 255, 255);
const wxColour kFolder(230, 190, 70);
const wxColour kBlue(50, 90, 170);
const wxColour kSteel(120, 130, 140);

// A sheet of paper with a folded top-right corner.
void Page(wxGraphicsContext& gc, double x, double y, double w, double h) {
  // The outline cuts 3 pixels off the top-right corner, and the two strokes after the fill draw
  // the fold. For kNew, Page(3.5, 0.5, 10, 13) spans x 3.5 to 13.5 and y 0.5 to 13.5, with the cut
  // running from (10.5, 0.5) to (13.5, 3.5).
  wxGraphicsPath path = gc.CreatePath();
  path.MoveToPoint(x, y);
  path.AddLineToPoint(x + w - 3, y);
  path.AddLineToPoint(x + w, y + 3);
  path.AddLineToPoint(x + w, y + h);
  path.AddLineToPoint(x, y + h);
  path.CloseSubpath();
  gc.SetPen(wxPen(kInk));
  gc.SetBrush(wxBrush(kPaper));
  gc.DrawPath(path);
  gc.StrokeLine(x + w - 3, y, x + w - 3, y + 3);
  gc.StrokeLine(x + w - 3, y + 3, x + w, y + 3);
}

// Draws `count` horizontal lines, each `w` long, `step` apart from `y` down; with a count of 1 the
// step is unused, so callers pass 0.
void Lines(wxGraphicsContext& gc, double x, double y, double w, int count, double step) {
  gc.SetPen(wxPen(kSteel));
  for (int i = 0; i < count; ++i) gc.StrokeLine(x, y + i * step, x + w, y + i * step);
}

void Square(wxGraphicsContext& gc, double x, double y, double size, const wxColour& fill) {
  gc.SetPen(wxPen(kInk));
  gc.SetBrush(wxBrush(fill));
  gc.DrawRectangle(x, y, size, size);
}

// Coordinates are in the pixels of the 16 x 15 image, and the caller's context scales them. The
// half-pixel values put one-pixel lines on pixel centres, so with antialiasing off each line
// covers a single row or column.
void Draw(wxGraphicsContext& gc, ToolImage image) {
  switch (image) {
    case ToolImage::kNew:
      Page(gc, 3.5, 0.5, 10, 13);
      break;
    case ToolImage::kOpen: {
      gc.SetPen(wxPen(kInk));
      gc.SetBrush(wxBrush(kFolder.ChangeLightness(80)));
      gc.DrawRectangle(0.5, 3.5, 13, 9);
      wxGraphicsPath flap = gc.CreatePath();
      flap.MoveToPoint(0.5, 12.5);
      flap.AddLineToPoint(3.5, 6.5);
      flap.AddLineToPoint(15.5, 6.5);
      flap.AddLineToPoint(12.5, 12.5);
      flap.CloseSubpath();
      gc.SetBrush(wxBrush(kFolder));
      gc.DrawPath(flap);
      break;
    }
    case ToolImage::kCut:
      gc.SetPen(wxPen(kInk, 1));
      gc.StrokeLine(4, 1, 10, 9);
      gc.StrokeLine(12, 1, 6, 9);
      gc.SetBrush(*wxTRANSPARENT_BRUSH);
      gc.SetPen(wxPen(kBlue, 1));
      gc.DrawEllipse(2.5, 9.5, 4, 4);
      gc.DrawEllipse(9.5, 9.5, 4, 4);
      break;
    case ToolImage::kCopy:
      Page(gc, 1.5, 0.5, 8, 10);
      Page(gc, 6.5, 4.5, 8, 10);
      Lines(gc, 8.5, 8.5, 4, 3, 2);
      break;
    case ToolImage::kPaste:
      gc.SetPen(wxPen(kInk));
      gc.SetBrush(wxBrush(kFolder.ChangeLightness(70)));
      gc.DrawRectangle(1.5, 1.5, 10, 13);
      gc.SetBrush(wxBrush(kSteel));
      gc.DrawRectangle(4.5, 0.5, 4, 2);
      Page(gc, 7.5, 5.5, 7, 9);
      break;
    case ToolImage::kPrint:
      Page(gc, 4.5, 0.5, 7, 6);
      gc.SetPen(wxPen(kInk));
      gc.SetBrush(wxBrush(kSteel.ChangeLightness(140)));
      gc.DrawRectangle(0.5, 6.5, 15, 6);
      gc.SetBrush(wxBrush(kPaper));
      gc.DrawRectangle(3.5, 10.5, 9, 4);
      break;
    case ToolImage::kAbout:
      gc.SetPen(wxPen(kBlue));
      gc.SetBrush(wxBrush(kBlue));
      gc.DrawEllipse(1.5, 0.5, 13, 13);
      // The "?" is centred on (8, 7), the middle of the circle, which spans x 1.5 to 14.5 and y
      // 0.5 to 13.5.
      gc.SetFont(wxFont(wxFontInfo(wxSize(0, 10)).Bold()), kPaper);
      {
        double w = 0, h = 0;
        gc.GetTextExtent("?", &w, &h);
        gc.DrawText("?", 8 - w / 2, 7 - h / 2);
      }
      break;
    case ToolImage::kLargeIcons:
      Square(gc, 2.5, 1.5, 11, kBlue.ChangeLightness(160));
      Lines(gc, 4.5, 13.5, 7, 1, 0);
      break;
    case ToolImage::kSmallIcons:
      for (int row = 0; row < 2; ++row) {
        for (int col = 0; col < 2; ++col) {
          // Four squares, 4 wide, at x 1.5 and 9.5 and at y 1.5 and 8.5.
          Square(gc, 1.5 + col * 8, 1.5 + row * 7, 4, kBlue.ChangeLightness(160));
        }
      }
      break;
    case ToolImage::kList:
      for (int row = 0; row < 4; ++row) {
        // Rows 3.5 apart, with squares at y 1.5, 5, 8.5 and 12; each row's line lies one pixel
        // below its square's top.
        Square(gc, 1.5, 1.5 + row * 3.5, 2, kBlue.ChangeLightness(160));
        Lines(gc, 5.5, 2.5 + row * 3.5, 9, 1, 0);
      }
      break;
    case ToolImage::kTable:
      gc.SetPen(wxPen(kInk));
      gc.SetBrush(wxBrush(kPaper));
      gc.DrawRectangle(0.5, 1.5, 15, 12);
      gc.SetBrush(wxBrush(kSteel.ChangeLightness(150)));
      gc.DrawRectangle(0.5, 1.5, 15, 3);
      gc.SetPen(wxPen(kSteel));
      gc.StrokeLine(6.5, 1.5, 6.5, 13.5);
      gc.StrokeLine(11.5, 1.5, 11.5, 13.5);
      gc.StrokeLine(0.5, 7.5, 15.5, 7.5);
      gc.StrokeLine(0.5, 10.5, 15.5, 10.5);
      break;
    // kCount counts the images and is not one; it draws nothing, so the image stays fully
    // transparent.
    case ToolImage::kCount:
      break;
  }
}

}  // namespace

wxBitmap DrawToolImage(ToolImage image, double scale) {
  // Rounded to the nearest pixel and kept at 1 or more: scale 1.5 gives 24 by 22.5, and 22.5
  // rounds away from zero to 23, so the image is 24 x 23.
  const int width = std::max(1, static_cast<int>(std::lround(kToolImageWidth * scale)));
  const int height = std::max(1, static_cast<int>(std::lround(kToolImageHeight * scale)));
  wxImage canvas(width, height);
  canvas.InitAlpha();
  unsigned char* alpha = canvas.GetAlpha();
  // InitAlpha leaves the image opaque; clearing every alpha value makes whatever is not drawn
  // transparent.
  for (int i = 0; i < width * height; ++i) alpha[i] = 0;
  {
    std::unique_ptr<wxGraphicsContext> gc(wxGraphicsContext::Create(canvas));
    // Without a context the image is returned blank and fully transparent.
    if (gc) {
      gc->SetAntialiasMode(wxANTIALIAS_NONE);
      // The shapes are given in the pixels of the normal size.
      gc->Scale(static_cast<double>(width) / kToolImageWidth,
                static_cast<double>(height) / kToolImageHeight);
      Draw(*gc, image);
    }
  }  // the context writes back into the image when it goes
  return wxBitmap(canvas);
}

namespace {

class ToolImageBundleImpl : public wxBitmapBundleImpl {
 public:
  explicit ToolImageBundleImpl(ToolImage image) : image_(image) {}

  wxSize GetDefaultSize() const override { return wxSize(kToolImageWidth, kToolImageHeight); }
  // The same rounding as DrawToolImage, without its minimum of 1.
  wxSize GetPreferredBitmapSizeAtScale(double scale) const override {
    return wxSize(static_cast<int>(std::lround(kToolImageWidth * scale)),
                  static_cast<int>(std::lround(kToolImageHeight * scale)));
  }
  wxBitmap GetBitmap(const wxSize& size) override {
    // `drawn_` keeps one bitmap for each size asked for, found by a linear search.
    for (const wxBitmap& drawn : drawn_) {
      if (drawn.GetSize() == size) return drawn;
    }
    // The scale comes from the height alone. For 32 x 30 the scale is 2 and the drawing already
    // fits; for 24 x 30 the 32 x 30 drawing is shrunk with nearest-neighbour scaling to the asked
    // size.
    wxBitmap bitmap = DrawToolImage(image_, static_cast<double>(size.y) / kToolImageHeight);
    if (bitmap.GetSize() != size) {
      bitmap = wxBitmap(bitmap.ConvertToImage().Scale(size.x, size.y, wxIMAGE_QUALITY_NEAREST));
    }
    // A rescaled bitmap is cached too, so a later request for the same size reuses it.
    drawn_.push_back(bitmap);
    return bitmap;
  }

 private:
  ToolImage image_;
  std::vector<wxBitmap> drawn_;
};

}  // namespace

wxBitmapBundle ToolImageBundle(ToolImage image) {
  // The bundle takes over the new impl, so each bundle has a cache of its own.
  return wxBitmapBundle::FromImpl(new ToolImageBundleImpl(image));
}
