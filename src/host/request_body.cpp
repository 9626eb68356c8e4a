#include "request_body.h"

#include <openssl/crypto.h>

#include <utility>

RequestBody::RequestBody(RequestBody &&other) noexcept
    : bytes_(std::move(other.bytes_)), size_(std::exchange(other.size_, 0)) {}

RequestBody &RequestBody::operator=(RequestBody &&other) noexcept {
  if (this != &other) {
    release();
    bytes_ = std::move(other.bytes_);
    size_ = std::exchange(other.size_, 0);
  }
  return *this;
}

void RequestBody::release() noexcept {
  if (bytes_) OPENSSL_cleanse(bytes_.get(), size_);
  bytes_.reset();
  size_ = 0;
}
