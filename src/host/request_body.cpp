/*
 * Moves a request's bytes between owners and wipes them before they are freed, apart from parts
 * declared free of secrets.
 */
#include "request_body.h"

#include <openssl/crypto.h>

#include <utility>

// size_ is declared after received_, so it reads the vector already moved in.
RequestBody::RequestBody(Bytes &&received) : received_(std::move(received)), size_(received_.size()) {}

RequestBody::RequestBody(RequestBody &&other) noexcept
    : owned_(std::move(other.owned_)), received_(std::exchange(other.received_, {})),
      size_(std::exchange(other.size_, 0)), erased_(std::exchange(other.erased_, false)) {}

RequestBody &RequestBody::operator=(RequestBody &&other) noexcept {
  if (this != &other) {
    release();
    owned_ = std::move(other.owned_);
    received_ = std::exchange(other.received_, {});
    size_ = std::exchange(other.size_, 0);
    erased_ = std::exchange(other.erased_, false);
  }
  return *this;
}

void RequestBody::eraseAllBut(std::span<const std::string_view> kept) noexcept {
  char *const bytes = data();
  const char *const begin = bytes, *const end = begin + size_;
  const char *from = begin;
  // Wipes the gap before each part, then the tail: in 100 bytes with 10 to 29 kept, 0 to 9 and 30
  // to 99 go.
  for (const std::string_view part : kept) {
    OPENSSL_cleanse(bytes + (from - begin), part.data() - from);
    from = part.data() + part.size();
  }
  OPENSSL_cleanse(bytes + (from - begin), end - from);
  erased_ = true;
}

void RequestBody::release() noexcept {
  if (size_ != 0 && !erased_) OPENSSL_cleanse(data(), size_);
  owned_.reset();
  // Swapping frees the capacity, which clear() would keep.
  Bytes().swap(received_);
  size_ = 0;
  erased_ = false;
}
