#pragma once

#include "pdf/incremental_writer.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// QR Code symbols (ISO/IEC 18004) for the stamp, and the date texts a person reads on it.
namespace QRMatrix {

// Rows from the top, modules from the left; true is dark. No quiet zone.
using Modules = std::vector<std::vector<bool>>;

// The symbol of the UTF-8 bytes of `text` at error-correction level M; nothing on any failure.
std::optional<Modules> matrix(std::string_view text);

// `date` in the local time zone with a pattern of the letters y, M, d, H, m, s (for example
// "dd.MM.yyyy HH:mm"); other characters are copied, text in single quotes literally.
std::string localDate(PdfDate date, std::string_view format);

} // namespace QRMatrix
