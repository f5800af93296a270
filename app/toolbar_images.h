// The eleven tool-bar button images of the main frame, drawn by the program itself.
#pragma once

#include <wx/bitmap.h>

// Size of one button image in pixels.
inline constexpr int kToolImageWidth = 16;
inline constexpr int kToolImageHeight = 15;

// The images in tool-bar order, left to right, without the separators.
enum class ToolImage {
  kNew, kOpen, kCut, kCopy, kPaste, kPrint, kAbout, kLargeIcons, kSmallIcons, kList, kTable,
  kCount
};

// Draws one image (16 x 15 pixels with transparency).
wxBitmap DrawToolImage(ToolImage image);
