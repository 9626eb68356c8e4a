#include "pdf/stamp_placement.h"

StampPlacement placeStamp(const SignatureAppearance &appearance, const PdfReader::Page &page) {
  constexpr double w = SignatureAppearance::kStampWidth, h = SignatureAppearance::kStampHeight;
  const auto [x0, y0, x1, y1] = page.visibleBox();
  const double width = x1 - x0, height = y1 - y0;
  // `left` and `top` are measured on the page as displayed: turned clockwise by `/Rotate`. Its top-left
  // corner is (x0, y1) unrotated, (x0, y0) at 90, (x1, y0) at 180 and (x1, y1) at 270 degrees.
  const bool sideways = page.rotate == 90 || page.rotate == 270;
  const auto [left, top] = sideways ? appearance.stampOrigin(height, width) : appearance.stampOrigin(width, height);
  switch (page.rotate) {
  case 90: return {{x0 + top, y0 + left, x0 + top + h, y0 + left + w}, std::array{0.0, 1.0, -1.0, 0.0, 0.0, 0.0}};
  case 180: return {{x1 - left - w, y0 + top, x1 - left, y0 + top + h}, std::array{-1.0, 0.0, 0.0, -1.0, 0.0, 0.0}};
  case 270: return {{x1 - top - h, y1 - left - w, x1 - top, y1 - left}, std::array{0.0, -1.0, 1.0, 0.0, 0.0, 0.0}};
  default: break;
  }
  const double x = x0 + left, y = y0 + height - top - h;
  return {{x, y, x + w, y + h}, std::nullopt};
}
