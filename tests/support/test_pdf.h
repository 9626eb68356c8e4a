#pragma once

#include <cstddef>
#include <string>

// A one-page PDF with a classic cross-reference table and, when `paddingBytes` is not zero, an extra
// stream of that many random bytes, for documents of any size.
std::string makePdf(std::size_t paddingBytes = 0);
