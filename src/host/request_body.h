#pragma once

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
  explicit RequestBody(std::size_t size) : bytes_(new char[size]), size_(size) {}
  ~RequestBody() { release(); }
  RequestBody(RequestBody &&other) noexcept;
  RequestBody &operator=(RequestBody &&other) noexcept;
  RequestBody(const RequestBody &) = delete;
  RequestBody &operator=(const RequestBody &) = delete;

  char *data() { return bytes_.get(); }
  std::string_view text() const { return {bytes_.get(), size_}; }

  // Erases every byte outside `kept` (parts of the body, in order and not overlapping), which are then
  // all that is left of the request: they hold no secret, so `release` frees them without erasing.
  void eraseAllBut(std::span<const std::string_view> kept) noexcept;

  // Erases the bytes and frees them; the body is empty afterwards.
  void release() noexcept;

private:
  std::unique_ptr<char[]> bytes_;
  std::size_t size_ = 0;
  bool erased_ = false;
};
