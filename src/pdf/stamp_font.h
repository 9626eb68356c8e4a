#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

// Glyph outlines for the stamp's texts: FreeType for outlines, HarfBuzz for layout and Fontconfig for
// finding the font and a substitute for characters it lacks. "Arial" resolves to a metric-compatible
// face (Liberation Sans) where Arial itself is not installed.
namespace PdfStamp {

struct Point {
  double x = 0;
  double y = 0;
};

// One element of a path: a move or line uses points[0]; a quadratic curve has its control point in
// points[0] and its end in points[1]; a cubic curve has two control points and its end.
struct PathElement {
  enum class Kind { move, line, quadratic, cubic, close };
  Kind kind;
  std::array<Point, 3> points{};
};
using Path = std::vector<PathElement>;

struct Font {
  std::string file;
  int faceIndex = 0;
  std::string postscriptName;
  bool bold = false;
  double size = 0;
  double ascent = 0; // at `size`, in points
};

// The stamp font: Arial Bold or Arial at `size`, else Helvetica (Bold). Throws std::runtime_error when
// no font can be loaded at all.
Font font(bool bold, double size);

// The outlines of `text` laid out as one line in `font`, with each run of characters the font lacks
// set in a substitute; glyph (0, 0) is placed at (x, baseline). Glyphs without an outline add nothing.
std::vector<Path> lineOutlines(std::string_view text, const Font &font, double x, double baseline);

} // namespace PdfStamp
