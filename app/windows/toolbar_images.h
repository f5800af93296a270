// The eleven tool-bar button images of the main frame, drawn by the program itself.
#pragma once

#include <wx/bitmap.h>
#include <wx/bmpbndl.h>

// Size of one button image in pixels at the screen's normal density.
inline constexpr int kToolImageWidth = 16;
inline constexpr int kToolImageHeight = 15;

// The images in tool-bar order, left to right, without the separators.
enum class ToolImage {
  kNew, kOpen, kCut, kCopy, kPaste, kPrint, kAbout, kLargeIcons, kSmallIcons, kList, kTable,
  kCount
};

// Draws one image with transparency, `scale` times its normal size (16 x 15 pixels at 1).
wxBitmap DrawToolImage(ToolImage image, double scale = 1.0);
// One image for the tool bar: drawn anew, and kept, for each size the screens it shows on ask
// for, so it stays sharp on a screen of double density instead of being enlarged.
wxBitmapBundle ToolImageBundle(ToolImage image);
