#pragma once

#include "pdf/pdf_object.h"

#include <string>
#include <string_view>

// Serialization of PDF objects (ISO 32000-1, 7.3) into exact bytes. Writing never fails.
namespace PdfWriter {

// Appends `obj` to `out`. Streams are never written inline: a stream value is written as `null`.
void write(const PdfObject &obj, Bytes &out);
Bytes write(const PdfObject &obj);
// `/name` with `#XX` escapes for delimiters, `#`, controls and non-ASCII (UTF-8 bytes above U+00FF).
std::string name(std::string_view text);
// A literal string when every byte is printable ASCII, else a hexadecimal string.
std::string string(BytesView data);
// `dict` with `/Length`, then `stream`, the data and `endstream`; no `obj` frame.
Bytes streamObject(PdfDict dict, BytesView data);
// The same with the data compressed and `/Filter /FlateDecode`.
Bytes flateObject(PdfDict dict, BytesView data);

} // namespace PdfWriter

namespace PdfStamp {
// The one number format of all PDF output: integers below 1e12 as integers, everything else with at
// most three decimals and no trailing zeros.
std::string n(double value);
} // namespace PdfStamp
