#pragma once

#include <filesystem>

// A private working folder for one signing or verification job: "trannick-sign-<32 hex digits>" in the
// user's temporary folder, mode 0700. The owner removes it with `dispose()` on every path; the
// destructor disposes too, so an exception cannot leave it behind.
class Workspace {
public:
  // Creates the folder; throws std::filesystem::filesystem_error when it cannot.
  Workspace();
  ~Workspace();
  Workspace(const Workspace &) = delete;
  Workspace &operator=(const Workspace &) = delete;

  const std::filesystem::path &directory() const { return directory_; }

  // Removes the folder and everything in it; errors are ignored. Safe to call more than once.
  void dispose() noexcept;

  // Removes every working folder of the process that still exists, and refuses new ones from then on
  // (the process is about to end). For a thread that handles termination signals.
  static void disposeAll() noexcept;

private:
  std::filesystem::path directory_;
  bool disposed_ = false;
};

// Replaces `file` with `data` in one step: written to a temporary file beside it, then renamed over it,
// so a reader sees the old or the new content, never a part. No flush to the disk: these are a job's
// working files.
void writeFileAtomically(const std::filesystem::path &file, std::string_view data);
