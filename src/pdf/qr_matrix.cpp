/*
 * Encodes text with libqrencode and copies the symbol into rows of booleans cropped to its dark
 * modules.
 */
#include "pdf/qr_matrix.h"

#include <qrencode.h>

#include <memory>

namespace QRMatrix {

std::optional<Modules> matrix(std::string_view text) {
  if (text.empty()) return std::nullopt;
  // Version 0 lets the library choose the smallest symbol that fits. The pointer frees it on each
  // return path.
  const std::unique_ptr<QRcode, decltype(&QRcode_free)> code(
      QRcode_encodeData(static_cast<int>(text.size()), reinterpret_cast<const unsigned char *>(text.data()), 0,
                        QR_ECLEVEL_M),
      &QRcode_free);
  if (!code || code->width <= 0) return std::nullopt;
  const auto width = static_cast<std::size_t>(code->width);
  // The lowest bit of a module byte is its colour; the other bits carry encoder details.
  const auto dark = [&](std::size_t row, std::size_t column) { return (code->data[row * width + column] & 1) != 0; };

  // Crop to the dark modules' bounding box, which is the symbol without any quiet zone.
  std::size_t top = width, bottom = 0, left = width, right = 0;
  for (std::size_t row = 0; row < width; ++row) {
    for (std::size_t column = 0; column < width; ++column) {
      if (!dark(row, column)) continue;
      top = std::min(top, row), bottom = std::max(bottom, row);
      left = std::min(left, column), right = std::max(right, column);
    }
  }
  // With no dark module `top` is still `width` and `bottom` 0, so there is nothing to crop.
  if (top > bottom) return std::nullopt;
  Modules modules;
  for (std::size_t row = top; row <= bottom; ++row) {
    auto &line = modules.emplace_back();
    for (std::size_t column = left; column <= right; ++column) line.push_back(dark(row, column));
  }
  return modules;
}

} // namespace QRMatrix
