#include "request_body.h"

#include <openssl/crypto.h>

#include <utility>

RequestBody::RequestBody(RequestBody &&other) noexcept
    : bytes_(std::move(other.bytes_)), size_(std::exchange(other.size_, 0)),
      erased_(std::exchange(other.erased_, false)) {}

RequestBody &RequestBody::operator=(RequestBody &&other) noexcept {
  if (this != &other) {
    release();
    bytes_ = std::move(other.bytes_);
    size_ = std::exchange(other.size_, 0);
    erased_ = std::exchange(other.erased_, false);
  }
  return *this;
}

void RequestBody::eraseAllBut(std::span<const std::string_view> kept) noexcept {
  const char *const begin = bytes_.get(), *const end = begin + size_;
  const char *from = begin;
  for (const std::string_view part : kept) {
    OPENSSL_cleanse(bytes_.get() + (from - begin), part.data() - from);
    from = part.data() + part.size();
  }
  OPENSSL_cleanse(bytes_.get() + (from - begin), end - from);
  erased_ = true;
}

void RequestBody::release() noexcept {
  if (bytes_ && !erased_) OPENSSL_cleanse(bytes_.get(), size_);
  bytes_.reset();
  size_ = 0;
  erased_ = false;
}
