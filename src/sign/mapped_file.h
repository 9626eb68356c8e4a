#pragma once

#include "common/bytes.h"

#include <cstddef>
#include <filesystem>

// A whole file mapped read-only into memory, so that a large document is read once and its byte
// ranges are hashed in place rather than copied. The view lives as long as the object.
class MappedFile {
public:
  // Maps `path`; throws std::system_error with the operating system's reason when it cannot be opened
  // or mapped.
  explicit MappedFile(const std::filesystem::path &path);
  ~MappedFile();
  MappedFile(const MappedFile &) = delete;
  MappedFile &operator=(const MappedFile &) = delete;

  BytesView bytes() const { return {data_, size_}; }

private:
  const std::uint8_t *data_ = nullptr;
  std::size_t size_ = 0;
};
