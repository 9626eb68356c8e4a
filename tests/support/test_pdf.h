#pragma once

#include <cstddef>
#include <string>
#include <vector>

// Objects 1..n with the given bodies, a classic table and a trailer with `/Size n+1` and `trailerExtra`.
std::string classicPdf(const std::vector<std::string> &bodies, const std::string &trailerExtra = "/Root 1 0 R");

// A one-page PDF with a classic cross-reference table and, when `paddingBytes` is not zero, an extra
// stream of that many random bytes, for documents of any size.
std::string makePdf(std::size_t paddingBytes = 0);

// A PDF of `pages` pages whose content streams hold `bytes` random bytes between them, for documents
// of many pages and any size.
std::string manyPagePdf(std::size_t pages, std::size_t bytes);
