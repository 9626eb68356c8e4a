/*
 * Rebases each document's text onto the owned body and frees that body when no text is left.
 */
#include "request_documents.h"

#include <algorithm>
#include <vector>

RequestDocuments::RequestDocuments(RequestBody &&body,
                                   const std::map<std::string, std::string_view, std::less<>> &texts)
    : body_(std::move(body)) {
  std::vector<std::string_view> kept;
  for (const auto &[key, text] : texts) {
    // Moving the body leaves its buffer in place, so the offset still holds.
    texts_.emplace(key, std::span<char>(body_.data() + (text.data() - body_.text().data()), text.size()));
    kept.push_back(text);
  }
  // The map gives key order, but eraseAllBut needs body order: "original_base64" may come before
  // "data_base64" in the request.
  std::sort(kept.begin(), kept.end(), [](std::string_view a, std::string_view b) { return a.data() < b.data(); });
  body_.eraseAllBut(kept);
  if (texts_.empty()) body_.release();
}

std::span<char> RequestDocuments::text(std::string_view key) {
  const auto found = texts_.find(key);
  return found == texts_.end() ? std::span<char>() : found->second;
}

void RequestDocuments::release(std::string_view key) {
  if (const auto found = texts_.find(key); found != texts_.end()) texts_.erase(found);
  if (texts_.empty()) body_.release();
}
