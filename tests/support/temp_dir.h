#pragma once

#include <filesystem>
#include <string>

// A fresh private folder under the system's temporary folder, removed with everything in it when the
// owner goes away.
class TempDir {
public:
  explicit TempDir(const std::string &prefix = "velmora-test-");
  ~TempDir();
  TempDir(const TempDir &) = delete;
  TempDir &operator=(const TempDir &) = delete;

  const std::filesystem::path &path() const { return path_; }
  std::filesystem::path operator/(const std::string &name) const { return path_ / name; }

private:
  std::filesystem::path path_;
};

// Writes `content` to `file`, creating its folder; returns the path.
std::filesystem::path writeFile(const std::filesystem::path &file, std::string_view content);

// The whole content of `file`; the empty text when it cannot be read.
std::string readFile(const std::filesystem::path &file);
