#pragma once

#include "request_body.h"
#include "request_documents.h"
#include "request_parser.h"

#include <boost/json.hpp>

#include <optional>
#include <string_view>

// What one request came to, whichever transport carried it. The transport records it in the journal,
// then frames or sends the reply in its own way.
struct Exchange {
  // Null when the body was not a JSON object. Documents and the PIN have already been taken out.
  std::optional<boost::json::object> request;
  // The documents of a request read from a body the exchange took over, left where they arrived.
  RequestDocuments documents;
  boost::json::object reply;
  // The caller asked for a reply in chunks (native messaging only).
  bool chunked = false;

  const boost::json::object *requestOrNull() const { return request ? &*request : nullptr; }

  // Frees the request and its documents, once the reply is made.
  void releaseRequest() {
    request.reset();
    documents = {};
  }
};

// The first step: parses a request body. Without a request (the body is not a JSON object) the
// exchange already holds its error reply. Never throws for bad input. The caller's buffer is only read:
// it may hold a PIN, so its owner erases it.
Exchange readRequest(std::string_view body);

// The same for a body the exchange takes over: the documents stay where they arrived, and everything
// else of the body is erased as soon as it is parsed.
Exchange readRequest(RequestBody &&body);

// The same for a body that `parser` read while it arrived, with kDocumentArguments as its keys.
Exchange readRequest(RequestBody &&body, BodyParser &parser);

// The second step: dispatches a read request and turns any error into an error reply; does nothing for
// an exchange without a request. Transports that serialise card access hold their lock only for this.
void answer(Exchange &exchange);

// Both steps in one.
Exchange answerRequest(RequestBody &&body);
