#pragma once

#include "common/bytes.h"

#include <cstddef>
#include <span>

// Growing a request buffer without leaving copies behind. A request may carry a PIN, and a vector that
// grows gives its old storage back to the allocator unerased; these helpers move to the larger storage
// themselves and erase the old one first.

// Makes room for at least `capacity` bytes; the contents stay.
void reserveErasingOld(Bytes &buffer, std::size_t capacity);

// Appends `data`, growing the buffer as reserveErasingOld does.
void appendErasingOld(Bytes &buffer, BytesView data);

// Overwrites every byte the buffer holds and empties it; its storage is freed.
void eraseBytes(Bytes &buffer) noexcept;
