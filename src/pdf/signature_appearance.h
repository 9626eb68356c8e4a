#pragma once

#include "common/bytes.h"

#include <boost/json.hpp>

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

// The options of a visible signature: whether and where the stamp goes, and the hand-signature image.
struct SignatureAppearance {
  enum class PageChoice { last, first, number };
  enum class HandPageChoice { last, first, all };
  enum class HandPosition { bottomRight, bottomLeft, topRight, topLeft, center };

  // The stamp's box in points.
  static constexpr double kStampWidth = 268;
  static constexpr double kStampHeight = 74;

  bool visible = true;
  bool qrCode = true;
  PageChoice page = PageChoice::last;
  std::int64_t pageNumber = 1; // 1-based, used with PageChoice::number
  double x = 36.0 / 595;       // fraction of the page width from the left edge
  double y = 30.0 / 842;       // fraction of the page height from the top edge
  bool handSignature = false;
  HandPageChoice handPage = HandPageChoice::last;
  HandPosition handPosition = HandPosition::bottomRight;

  bool operator==(const SignatureAppearance &) const = default;

  // The stamp's offset from the page's left and top edges in points; the stamp never leaves the page.
  std::pair<double, double> stampOrigin(double pageWidth, double pageHeight) const;
  // The 0-based indices of the pages that get the hand-signature image.
  std::vector<std::int64_t> handPages(std::int64_t pageCount) const;

  // All nine keys (Gorunur, Karekod, Sayfa, SayfaNo, X, Y, ElImza, ElSayfa, ElKonum).
  boost::json::object toJson() const;
  // Missing or null keys take their defaults; a wrong type or an enumeration out of range gives nothing.
  static std::optional<SignatureAppearance> fromJson(const boost::json::value &json);
};

namespace PdfStamp {
// A hand-signature image: 3 bytes per pixel, rows top to bottom, and optionally 1 alpha byte per pixel.
struct HandImage {
  std::int64_t width = 0;
  std::int64_t height = 0;
  Bytes rgb;
  std::optional<Bytes> alpha;
};
} // namespace PdfStamp
