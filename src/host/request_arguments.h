#pragma once

#include "request_documents.h"

#include "card/pin.h"
#include "common/bytes.h"

#include <boost/json.hpp>

#include <array>
#include <string>

// The arguments that carry documents. Their text is left in the request's body where the parser can
// (see RequestDocuments).
inline constexpr std::array<std::string_view, 2> kDocumentArguments = {"data_base64", "original_base64"};

// The bytes of a base64 argument of a command: empty when the argument is missing, not text or
// empty; otherwise strict standard base64. Throws HostError "Geçersiz base64: <key>" when it does
// not decode.
Bytes base64Argument(const boost::json::object &request, std::string_view key);

// A document sent as a base64 argument, decoded where its text lies (in the request's body, or in the
// parsed request), so that a document of tens of megabytes is not held twice. Empty when the argument
// is missing, not text or empty; throws HostError "Geçersiz base64: <key>" when it is not strict
// standard base64. The argument no longer holds text afterwards: `release` removes it once the
// document is no longer needed (the bytes are invalid from then on).
class DocumentArgument {
public:
  DocumentArgument(boost::json::object &request, RequestDocuments &documents, std::string_view key);
  BytesView bytes() const { return bytes_; }
  void release();

private:
  boost::json::object &request_;
  RequestDocuments &documents_;
  std::string key_;
  BytesView bytes_;
};

// The PIN argument, taken out of the request in place: its text in the request is erased and the key
// removed, so that no copy of the PIN stays behind in freed memory. Empty when the argument is missing
// or not text.
Pin takePin(boost::json::object &request, std::string_view key);

// ASCII letters in upper case, other characters as they are (command arguments such as formats).
std::string upperCased(std::string text);
