/*
 * Builds the stamp's drawing as PDF operators in one string and returns its bytes.
 * `appearanceContent` paints from back to front: box, frame, QR code, then four lines of text.
 * `textPath` gets glyph outlines already placed in the box, and `pathOperators` turns them into
 * operators. The origin is the box's lower left corner, so distances from the top are subtracted
 * from the box height.
 */
#include "pdf/pdf_stamp.h"

#include "common/time_format.h"
#include "pdf/signature_appearance.h"

namespace PdfStamp {
namespace {

constexpr double kBoxWidth = SignatureAppearance::kStampWidth;
constexpr double kBoxHeight = SignatureAppearance::kStampHeight;
// The QR code sits in a 62-point square, 200 points from the left and 6 from the bottom.
constexpr double kQrSize = 62;
// With the 62-point square this leaves equal margins: 268 - 200 - 62 = 6 on the right and 74 - 6 -
// 62 = 6 at the top.
constexpr double kQrLeft = 200;
constexpr double kQrBottom = 6;
constexpr double kTextLeft = 6;

std::string point(const Point &p) { return n(p.x) + " " + n(p.y); }

// Each horizontal run of dark modules becomes one rectangle, which keeps the stream short and
// leaves no seams inside a run. With 25 rows a module is 62 / 25 = 2.48 points, and row 0 starts
// at y = 74 - (2.48 + 6) = 65.52.
std::string qrRectangles(const QRMatrix::Modules &qr) {
  const double module = kQrSize / static_cast<double>(qr.size());
  std::string out = "0 0 0 rg\n";
  for (std::size_t row = 0; row < qr.size(); ++row) {
    const double y = kBoxHeight - (static_cast<double>(row + 1) * module + kQrBottom);
    const auto &modules = qr[row];
    for (std::size_t start = 0; start < modules.size();) {
      if (!modules[start]) {
        ++start;
        continue;
      }
      std::size_t end = start;
      while (end < modules.size() && modules[end]) ++end;
      out += n(kQrLeft + static_cast<double>(start) * module) + " " + n(y) + " " +
             n(static_cast<double>(end - start) * module) + " " + n(module) + " re\n";
      start = end;
    }
  }
  return out + "f\n";
}

} // namespace

std::string pathOperators(const Path &path) {
  std::string out;
  Point current, subpathStart;
  for (const auto &element : path) {
    const auto &p = element.points;
    switch (element.kind) {
    case PathElement::Kind::move:
      out += point(p[0]) + " m\n";
      current = subpathStart = p[0];
      break;
    case PathElement::Kind::line:
      out += point(p[0]) + " l\n";
      current = p[0];
      break;
    case PathElement::Kind::quadratic: {
      // PDF has no quadratic operator. The exact cubic has its control points two thirds of the
      // way from each end to the quadratic one: from (0,0) over (3,3) to (6,0) they are (2,2) and
      // (4,2).
      const Point c1{current.x + 2.0 / 3 * (p[0].x - current.x), current.y + 2.0 / 3 * (p[0].y - current.y)};
      const Point c2{p[1].x + 2.0 / 3 * (p[0].x - p[1].x), p[1].y + 2.0 / 3 * (p[0].y - p[1].y)};
      out += point(c1) + " " + point(c2) + " " + point(p[1]) + " c\n";
      current = p[1];
      break;
    }
    case PathElement::Kind::cubic:
      out += point(p[0]) + " " + point(p[1]) + " " + point(p[2]) + " c\n";
      current = p[2];
      break;
    case PathElement::Kind::close:
      out += "h\n";
      // After `h` the current point is the start of the subpath, and a following quadratic needs
      // it for its first control point.
      current = subpathStart;
      break;
    }
  }
  return out;
}

std::string textPath(std::string_view text, bool bold, double size, double x, double top, double boxHeight) {
  const Font chosen = font(bold, size);
  const double baseline = boxHeight - top - chosen.ascent;
  std::string out;
  for (const Path &glyph : lineOutlines(text, chosen, x, baseline)) out += pathOperators(glyph);
  return out.empty() ? out : out + "f\n";
}

Bytes appearanceContent(std::string_view signer, const std::optional<QRMatrix::Modules> &qr, PdfDate date) {
  // `q` and the final `Q` keep the colours and line width set here from leaking out.
  std::string out = "q\n1 1 1 rg\n0 0 " + n(kBoxWidth) + " " + n(kBoxHeight) + " re f\n";
  out += "1.4 w\n0 0.337 0.702 RG\n0 0 " + n(kBoxWidth) + " " + n(kBoxHeight) + " re S\n";
  if (qr && !qr->empty()) out += qrRectangles(*qr);
  out += "0 0.337 0.702 rg\n" + textPath("ELEKTRON\xC4\xB0K \xC4\xB0MZA", true, 8, kTextLeft, 5, kBoxHeight);
  out += "0 0 0 rg\n" + textPath(signer, true, 7, kTextLeft, 20, kBoxHeight);
  out += "0 0 0 rg\n" + textPath("Tarih: " + TimeFormat::localMinute(std::chrono::floor<std::chrono::seconds>(date)),
                                 false, 6.5, kTextLeft, 33, kBoxHeight);
  out += "0.431 0.431 0.431 rg\n" +
         textPath("5070 say\xC4\xB1l\xC4\xB1 Kanun'a g\xC3\xB6re imzalanm\xC4\xB1\xC5\x9Ft\xC4\xB1r", false, 6.5,
                  kTextLeft, 45, kBoxHeight);
  out += "Q\n";
  return Bytes(out.begin(), out.end());
}

} // namespace PdfStamp
