#pragma once

#include "http_message.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

// Reading the head of an HTTP/1.1 request: where it ends, its request line and headers, and the
// declared body length. Pure functions over the received bytes; the caller sets the limits.
namespace LocalHTTP {

// The offset just past the first CR LF CR LF of `buffer` that ends within its first `maxHead` bytes, or
// nothing. `searchFrom` is where an earlier call with fewer bytes stopped looking (see headSearchResume).
std::optional<std::size_t> findHeadEnd(BytesView buffer, std::size_t searchFrom, std::size_t maxHead);

// Where the next findHeadEnd may resume after one that found nothing in `bufferSize` bytes: a terminator
// may begin in the last three bytes already seen.
std::size_t headSearchResume(std::size_t bufferSize, std::size_t maxHead);

// The request described by `head` (the bytes before the blank line), with an empty body; nothing when
// the request line has fewer than two parts. UTF-8, else read as ISO 8859-1. Repeated header names are
// joined as "first, second".
std::optional<Request> parseHead(BytesView head);

// A content-length value as a decimal integer (an optional sign is accepted); nothing when it is not
// one or is negative.
std::optional<std::uint64_t> parseContentLength(std::string_view value);

} // namespace LocalHTTP
