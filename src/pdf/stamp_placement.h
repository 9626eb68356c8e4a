#pragma once

#include "pdf/pdf_reader.h"
#include "pdf/signature_appearance.h"

#include <array>
#include <optional>

// Where the visible stamp goes on a page as the reader sees it: at the appearance's offset from the
// top-left corner of the visible area (the crop box clipped to the media box), and upright however the
// page is rotated for display.
struct StampPlacement {
  std::array<double, 4> rect; // the widget's `/Rect` in the page's default user space
  // The appearance's `/Matrix`, turning the stamp against the page's `/Rotate` (ISO 32000-1, 12.5.5);
  // none on an unrotated page.
  std::optional<std::array<double, 6>> matrix;
};

StampPlacement placeStamp(const SignatureAppearance &appearance, const PdfReader::Page &page);
