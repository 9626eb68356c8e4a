/*
 * Keeps the PIN in one heap buffer that is zeroed before it is freed; a move hands over the
 * pointer and leaves the source empty, so a single owner does the wiping.
 */
#include "pin.h"

#include <openssl/crypto.h>

#include <cstring>
#include <utility>

Pin::Pin(std::string_view text) {
  if (text.empty()) return;
  data_ = new unsigned char[text.size()];
  std::memcpy(data_, text.data(), text.size());
  size_ = text.size();
}

Pin::~Pin() { wipe(); }

Pin::Pin(Pin &&other) noexcept : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)) {}

Pin &Pin::operator=(Pin &&other) noexcept {
  if (this != &other) {
    wipe();
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
  }
  return *this;
}

Pin Pin::takeFrom(std::string &text) {
  Pin pin(text);
  OPENSSL_cleanse(text.data(), text.size());
  text.clear();
  return pin;
}

void Pin::wipe() noexcept {
  if (data_) {
    // Must come before delete[], which would release the bytes without clearing them.
    OPENSSL_cleanse(data_, size_);
    delete[] data_;
  }
  data_ = nullptr;
  size_ = 0;
}
