#pragma once

#include <optional>
#include <string_view>
#include <vector>

// QR Code symbols (ISO/IEC 18004) for the stamp.
namespace QRMatrix {

// Rows from the top, modules from the left; true is dark. No quiet zone.
using Modules = std::vector<std::vector<bool>>;

// The symbol of the UTF-8 bytes of `text` at error-correction level M; nothing on any failure.
std::optional<Modules> matrix(std::string_view text);

} // namespace QRMatrix
