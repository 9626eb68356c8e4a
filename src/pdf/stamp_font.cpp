/*
 * Finds fonts with Fontconfig, lays out text with HarfBuzz and reads glyph outlines with FreeType.
 * `font` picks the primary font; `lineOutlines` then splits the text into runs by font file,
 * shapes each run and returns one placed path per visible glyph. Both work through a single
 * `Engine`, which caches loaded faces and substitute lookups. Shaping and outlines stay in font
 * units until one scale per run turns them into points.
 */
#include "pdf/stamp_font.h"

#include "common/utf8.h"
#include "pdf/pdf_object.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include <hb.h>

#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>

namespace PdfStamp {
namespace {

// One loaded font file: the FreeType face for outlines and the HarfBuzz font for layout, both in font
// units.
struct Face {
  // Plain handles, copied along with the struct and owned by the engine's cache, which doesn't
  // release them.
  FT_Face ft = nullptr;
  hb_font_t *hb = nullptr;
  double unitsPerEm = 1000;
};

// FreeType faces are not thread-safe and Fontconfig lookups are slow: one engine behind one lock, kept
// for the life of the process.
class Engine {
public:
  static Engine &instance() {
    // Initialization of a function-local static is thread-safe. The object is never deleted, so no
    // destructor runs at exit while another thread may still be using it.
    static Engine *engine = new Engine();
    return *engine;
  }
  // Hold this for as long as the engine or a face from it is in use. It isn't recursive, so `font`
  // and `lineOutlines` must not be called by code that already holds it.
  std::mutex lock;

  // The returned reference stays valid when more faces are loaded, because `std::map` doesn't move
  // its elements. A font FreeType can't load throws before anything is cached.
  const Face &face(const std::string &file, int index) {
    const auto key = std::make_pair(file, index);
    if (const auto found = faces_.find(key); found != faces_.end()) return found->second;
    Face face;
    if (FT_New_Face(library_, file.c_str(), index, &face.ft) != 0) throw std::runtime_error("cannot load font " + file);
    hb_blob_t *blob = hb_blob_create_from_file(file.c_str());
    hb_face_t *hbFace = hb_face_create(blob, static_cast<unsigned>(index));
    face.hb = hb_font_create(hbFace);
    // The HarfBuzz font keeps its own reference to the face, and the face to the blob, so only the
    // local references are dropped here.
    hb_face_destroy(hbFace);
    hb_blob_destroy(blob);
    face.unitsPerEm = face.ft->units_per_EM > 0 ? face.ft->units_per_EM : 1000;
    // One HarfBuzz unit becomes one font unit, the same as in the unscaled FreeType outlines, so
    // advances and outlines can share a scale.
    hb_font_set_scale(face.hb, static_cast<int>(face.unitsPerEm), static_cast<int>(face.unitsPerEm));
    return faces_.emplace(key, face).first->second;
  }

  // The best match for a family and weight, optionally one that covers `scalar`.
  std::pair<std::string, int> match(const char *family, bool bold, std::optional<char32_t> scalar = std::nullopt) {
    FcPattern *pattern = FcPatternCreate();
    if (family) FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8 *>(family));
    FcPatternAddInteger(pattern, FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
    FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
    if (scalar) {
      FcCharSet *set = FcCharSetCreate();
      FcCharSetAddChar(set, *scalar);
      FcPatternAddCharSet(pattern, FC_CHARSET, set);
      FcCharSetDestroy(set);
    }
    // Fontconfig expects the configured rules and then the defaults to be applied before matching.
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    // This returns the nearest font, not necessarily the family asked for, which is why `font`
    // checks the name of what it gets.
    FcPattern *found = FcFontMatch(nullptr, pattern, &result);
    FcPatternDestroy(pattern);
    std::pair<std::string, int> out;
    FcChar8 *file = nullptr;
    if (found && FcPatternGetString(found, FC_FILE, 0, &file) == FcResultMatch) {
      // The file name belongs to `found` and must be copied before the pattern is destroyed. An
      // empty name tells callers there was no match.
      out.first = reinterpret_cast<const char *>(file);
      FcPatternGetInteger(found, FC_INDEX, 0, &out.second);
    }
    if (found) FcPatternDestroy(found);
    return out;
  }

  // The font file used for a character the primary font lacks.
  std::pair<std::string, int> substitute(char32_t scalar, bool bold) {
    const auto key = std::make_pair(scalar, bold);
    if (const auto found = substitutes_.find(key); found != substitutes_.end()) return found->second;
    // An empty result is cached too, so a failed lookup isn't repeated.
    return substitutes_[key] = match(nullptr, bold, scalar);
  }

private:
  Engine() {
    FcInit();
    if (FT_Init_FreeType(&library_) != 0) throw std::runtime_error("cannot start FreeType");
  }

  FT_Library library_ = nullptr;
  std::map<std::pair<std::string, int>, Face> faces_;
  std::map<std::pair<char32_t, bool>, std::pair<std::string, int>> substitutes_;
};

// Collects one glyph outline, in font units, into a path; each contour ends with a close.
struct OutlineSink {
  Path path;
  bool open = false;

  static Point point(const FT_Vector *v) { return {static_cast<double>(v->x), static_cast<double>(v->y)}; }
  static OutlineSink &of(void *user) { return *static_cast<OutlineSink *>(user); }
  // FreeType reports no end of a contour, so an open one is closed at the next move and once more
  // after the last contour.
  void closeOpen() {
    if (open) path.push_back({PathElement::Kind::close});
    open = false;
  }
  static int moveTo(const FT_Vector *to, void *user) {
    auto &sink = of(user);
    sink.closeOpen();
    sink.path.push_back({PathElement::Kind::move, {point(to)}});
    sink.open = true;
    // Zero tells FreeType to go on; any other value would abort the decomposition.
    return 0;
  }
  static int lineTo(const FT_Vector *to, void *user) {
    of(user).path.push_back({PathElement::Kind::line, {point(to)}});
    return 0;
  }
  static int conicTo(const FT_Vector *control, const FT_Vector *to, void *user) {
    of(user).path.push_back({PathElement::Kind::quadratic, {point(control), point(to)}});
    return 0;
  }
  static int cubicTo(const FT_Vector *c1, const FT_Vector *c2, const FT_Vector *to, void *user) {
    of(user).path.push_back({PathElement::Kind::cubic, {point(c1), point(c2), point(to)}});
    return 0;
  }
};

// Empty for a glyph that can't be loaded, has no outline format or has no contours, such as a
// space. The points are copied out because the next load overwrites the face's glyph slot.
Path glyphOutline(const Face &face, unsigned glyph) {
  if (FT_Load_Glyph(face.ft, glyph, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) != 0) return {};
  if (face.ft->glyph->format != FT_GLYPH_FORMAT_OUTLINE) return {};
  static const FT_Outline_Funcs funcs{
      &OutlineSink::moveTo, &OutlineSink::lineTo, &OutlineSink::conicTo, &OutlineSink::cubicTo, 0, 0};
  OutlineSink sink;
  FT_Outline_Decompose(&face.ft->glyph->outline, &funcs, &sink);
  sink.closeOpen();
  return std::move(sink.path);
}

// Splits the text into runs that one font file can set.
struct Run {
  std::pair<std::string, int> font;
  std::string text;
};

std::vector<Run> fontRuns(Engine &engine, std::string_view text, const Font &font) {
  const Face &primary = engine.face(font.file, font.faceIndex);
  std::vector<Run> runs;
  for (const char32_t scalar : utf8Scalars(text)) {
    std::pair<std::string, int> file{font.file, font.faceIndex};
    // Index 0 means the font lacks the character. If no substitute is found either, the character
    // stays with the primary font and gets its missing-glyph shape.
    if (FT_Get_Char_Index(primary.ft, scalar) == 0) {
      auto substitute = engine.substitute(scalar, font.bold);
      if (!substitute.first.empty()) file = std::move(substitute);
    }
    // Neighbours with the same file share a run, so they are shaped together. If only the middle
    // one of three characters needs a substitute, there are three runs.
    if (runs.empty() || runs.back().font != file) runs.push_back({file, {}});
    appendUtf8(runs.back().text, scalar);
  }
  return runs;
}

Path placed(const Path &outline, double scale, double x, double y) {
  Path out = outline;
  for (auto &element : out)
    for (auto &p : element.points) p = {x + p.x * scale, y + p.y * scale};
  return out;
}

} // namespace

Font font(bool bold, double size) {
  auto &engine = Engine::instance();
  const std::lock_guard guard(engine.lock);
  const char *wanted = bold ? "Arial-BoldMT" : "ArialMT";
  const char *metricTwin = bold ? "LiberationSans-Bold" : "LiberationSans";
  auto file = engine.match("Arial", bold);
  std::string name;
  if (!file.first.empty()) {
    const Face &face = engine.face(file.first, file.second);
    name = FT_Get_Postscript_Name(face.ft) ? FT_Get_Postscript_Name(face.ft) : "";
  }
  // Only Arial itself or Liberation Sans, which has the same metrics, is accepted from the first
  // match. Otherwise the nearest match for Helvetica is used, whatever its name.
  if (name != wanted && name != metricTwin) {
    file = engine.match("Helvetica", bold);
    if (file.first.empty()) throw std::runtime_error("no font for the stamp");
  }
  const Face &face = engine.face(file.first, file.second);
  const char *postscript = FT_Get_Postscript_Name(face.ft);
  // The ascent is converted to points: an ascender of 1854 at 2048 units per em and size 8 gives
  // about 7.24. `textPath` uses it to find the baseline.
  return {file.first, file.second, postscript ? postscript : "",
          bold,       size,        face.ft->ascender * size / face.unitsPerEm};
}

std::vector<Path> lineOutlines(std::string_view text, const Font &font, double x, double baseline) {
  auto &engine = Engine::instance();
  const std::lock_guard guard(engine.lock);
  std::vector<Path> paths;
  double pen = 0; // in points, across runs
  for (const Run &run : fontRuns(engine, text, font)) {
    const Face &face = engine.face(run.font.first, run.font.second);
    const double scale = font.size / face.unitsPerEm;
    const std::unique_ptr<hb_buffer_t, decltype(&hb_buffer_destroy)> buffer(hb_buffer_create(), &hb_buffer_destroy);
    hb_buffer_add_utf8(buffer.get(), run.text.data(), static_cast<int>(run.text.size()), 0,
                       static_cast<int>(run.text.size()));
    // Sets direction, script and language from the text; shaping needs at least the direction.
    hb_buffer_guess_segment_properties(buffer.get());
    hb_shape(face.hb, buffer.get(), nullptr, 0);
    unsigned count = 0;
    const hb_glyph_info_t *infos = hb_buffer_get_glyph_infos(buffer.get(), &count);
    const hb_glyph_position_t *positions = hb_buffer_get_glyph_positions(buffer.get(), &count);
    for (unsigned i = 0; i < count; ++i) {
      // After shaping, `codepoint` holds a glyph index, no longer a character.
      const Path outline = glyphOutline(face, infos[i].codepoint);
      if (!outline.empty())
        paths.push_back(
            placed(outline, scale, x + pen + positions[i].x_offset * scale, baseline + positions[i].y_offset * scale));
      // The pen moves on even when nothing was drawn, which is how spaces get their width. At size
      // 8 and 2048 units per em, an advance of 1024 moves it 4 points.
      pen += positions[i].x_advance * scale;
    }
  }
  return paths;
}

} // namespace PdfStamp
