#include "request_body.h"

#include <openssl/crypto.h>

#include <utility>

RequestBody::RequestBody(Bytes &&received)
    : received_(std::move(received)), data_(reinterpret_cast<char *>(received_.data())), size_(received_.size()) {}

// A moved vector keeps its storage, so data_ stays valid in its new owner.
RequestBody::RequestBody(RequestBody &&other) noexcept
    : owned_(std::move(other.owned_)), received_(std::move(other.received_)),
      data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)),
      erased_(std::exchange(other.erased_, false)) {}

RequestBody &RequestBody::operator=(RequestBody &&other) noexcept {
  if (this != &other) {
    release();
    owned_ = std::move(other.owned_);
    received_ = std::move(other.received_);
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
    erased_ = std::exchange(other.erased_, false);
  }
  return *this;
}

void RequestBody::eraseAllBut(std::span<const std::string_view> kept) noexcept {
  const char *const begin = data_, *const end = begin + size_;
  const char *from = begin;
  for (const std::string_view part : kept) {
    OPENSSL_cleanse(data_ + (from - begin), part.data() - from);
    from = part.data() + part.size();
  }
  OPENSSL_cleanse(data_ + (from - begin), end - from);
  erased_ = true;
}

void RequestBody::release() noexcept {
  if (data_ && !erased_) OPENSSL_cleanse(data_, size_);
  owned_.reset();
  Bytes().swap(received_);
  data_ = nullptr;
  size_ = 0;
  erased_ = false;
}
