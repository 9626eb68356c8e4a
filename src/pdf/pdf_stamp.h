#pragma once

#include "common/time_format.h"
#include "pdf/pdf_writer.h"
#include "pdf/qr_matrix.h"
#include "pdf/stamp_font.h"

#include <optional>
#include <string>
#include <string_view>

// The visible signature stamp as a self-contained content stream: a white 268 x 74 point box with a
// blue frame, the heading, the signer, the time, the law line and the QR code. Texts are filled glyph
// outlines, so the appearance needs no font resources and looks the same in every viewer.
namespace PdfStamp {

// The content stream of the stamp (UTF-8 text, LF-terminated lines). Without a QR matrix, or with an
// empty one, the code is left out.
Bytes appearanceContent(std::string_view signer, const std::optional<QRMatrix::Modules> &qr, PdfDate date);

// Path operators filling the outlines of `text`; `top` is the distance from the box's top edge to the
// top of the font's ascent. Ends with one `f` line, or is empty when no glyph has an outline.
std::string textPath(std::string_view text, bool bold, double size, double x, double top, double boxHeight);

// One path as `m`, `l`, `c` and `h` operators; quadratic curves become cubic ones.
std::string pathOperators(const Path &path);

} // namespace PdfStamp
