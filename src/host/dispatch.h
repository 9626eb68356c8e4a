#pragma once

#include "request_documents.h"

#include <boost/json.hpp>

// Answers one request: `ping` (any value) gets `hello`, `recete` the prescription signer, otherwise
// the command named by `cmd`. Returns the command's reply or throws its error; never catches. A command
// may remove a large argument (a document, in the request or among its `documents`) once it has
// decoded it.
boost::json::object handle(boost::json::object &request, RequestDocuments &documents);
