/*
 * Growth fills a fresh buffer, erases the old one, then swaps, so the vector never reallocates by
 * itself.
 */
#include "erasing_bytes.h"

#include <openssl/crypto.h>

#include <algorithm>

void reserveErasingOld(Bytes &buffer, std::size_t capacity) {
  if (capacity <= buffer.capacity()) return;
  Bytes larger;
  larger.reserve(std::max(capacity, buffer.capacity() * 2));
  larger.assign(buffer.begin(), buffer.end());
  eraseBytes(buffer);
  buffer.swap(larger);
}

void appendErasingOld(Bytes &buffer, BytesView data) {
  reserveErasingOld(buffer, buffer.size() + data.size());
  buffer.insert(buffer.end(), data.begin(), data.end());
}

void eraseBytes(Bytes &buffer) noexcept {
  // Unlike a plain memset before freeing, this is not optimised away.
  OPENSSL_cleanse(buffer.data(), buffer.size());
  Bytes().swap(buffer);
}
