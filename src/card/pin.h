#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// A PIN in one buffer of its own, erased when the owner goes away. It is never copied, logged or
// formatted; `takeFrom` moves a PIN out of an ordinary string and erases that string.
class Pin {
public:
  Pin() = default;
  explicit Pin(std::string_view text);
  ~Pin();
  Pin(const Pin &) = delete;
  Pin &operator=(const Pin &) = delete;
  Pin(Pin &&other) noexcept;
  Pin &operator=(Pin &&other) noexcept;

  // Copies `text` into a new Pin, then overwrites `text` with zeros and empties it.
  static Pin takeFrom(std::string &text);

  bool empty() const { return size_ == 0; }
  std::size_t size() const { return size_; }
  // The PIN's UTF-8 bytes; C_Login takes a non-const pointer although it only reads them.
  unsigned char *data() const { return data_; }

private:
  void wipe() noexcept;
  unsigned char *data_ = nullptr;
  std::size_t size_ = 0;
};
