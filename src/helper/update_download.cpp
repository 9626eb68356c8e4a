/*
 * Fetches a body from the web into memory and writes bytes to a private file, reporting failure by
 * an empty result or false.
 */
#include "update_download.h"

#include "common/child_process.h"
#include "common/sync_http.h"

#include <fcntl.h>
#include <unistd.h>

namespace UpdateDownload {

std::optional<Bytes> fetch(const std::string &url, std::size_t maxBytes, std::chrono::milliseconds timeout,
                           const UpdateTransport &transport) {
  HTTPRequest request;
  request.url = url;
  request.headers = {{"User-Agent", transport.userAgent}};
  request.timeout = timeout;
  request.maxResponseBytes = maxBytes;
  request.caFile = transport.caFile;
  try {
    SyncHTTP::Response response = SyncHTTP::exchange(request);
    // Any other status counts as a failure, even another success such as 204.
    if (response.status != 200) return std::nullopt;
    return std::move(response.data);
  } catch (const URLError &) {
    return std::nullopt;
  }
}

bool store(const std::filesystem::path &file, BytesView data) {
  std::error_code ignored;
  // An error here needs no handling: if something is still there, the exclusive open fails.
  std::filesystem::remove(file, ignored);
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  const bool written = writeAll(fd, data.data(), data.size());
  // close comes first in the condition so that the descriptor is closed even after a failed write;
  // its own result can reveal a late write error.
  const bool complete = ::close(fd) == 0 && written;
  if (!complete) std::filesystem::remove(file, ignored);
  return complete;
}

} // namespace UpdateDownload
