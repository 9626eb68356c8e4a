#pragma once

#include "request_body.h"

#include <functional>
#include <map>
#include <span>
#include <string>
#include <string_view>

// The documents of one request, kept where they arrived in its body, so that a document of tens of
// megabytes is not copied into the parsed request as well. Nothing else of the body is kept: the rest
// (the PIN among it) is erased as soon as the documents are handed over. The body is freed with the
// last document released, or with this object.
class RequestDocuments {
public:
  RequestDocuments() = default;
  // `texts`: the parts of `body` that hold each argument's text.
  RequestDocuments(RequestBody &&body, const std::map<std::string, std::string_view, std::less<>> &texts);

  // The text of argument `key`, writable so that it can be decoded where it lies; empty when the
  // argument is not kept here.
  std::span<char> text(std::string_view key);

  // Gives up the text of `key`.
  void release(std::string_view key);

private:
  RequestBody body_;
  std::map<std::string, std::span<char>, std::less<>> texts_;
};
