#pragma once

#include "common/bytes.h"

#include <cstddef>
#include <memory>
#include <span>
#include <string_view>

// The bytes of one request as a transport received them (a native-messaging frame, an HTTP body). The
// buffer is not cleared before the transport fills it. It may hold a PIN, so `release` erases it
// before giving the memory back, and the destructor releases.
class RequestBody {
public:
  RequestBody() = default;
  explicit RequestBody(std::size_t size) : owned_(new char[size]), size_(size) {}
  // Takes over bytes a transport has already received into a vector, where they stay.
  explicit RequestBody(Bytes &&received);
  ~RequestBody() { release(); }
  RequestBody(RequestBody &&other) noexcept;
  RequestBody &operator=(RequestBody &&other) noexcept;
  RequestBody(const RequestBody &) = delete;
  RequestBody &operator=(const RequestBody &) = delete;

  char *data() { return const_cast<char *>(text().data()); }
  std::string_view text() const {
    return {owned_ ? owned_.get() : reinterpret_cast<const char *>(received_.data()), size_};
  }

  // Erases every byte outside `kept` (parts of the body, in order and not overlapping), which are then
  // all that is left of the request: they hold no secret, so `release` frees them without erasing.
  void eraseAllBut(std::span<const std::string_view> kept) noexcept;

  // Erases the bytes and frees them; the body is empty afterwards.
  void release() noexcept;

private:
  // The bytes are in one of the two.
  std::unique_ptr<char[]> owned_;
  Bytes received_;
  std::size_t size_ = 0;
  bool erased_ = false;
};
