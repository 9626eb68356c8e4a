#pragma once

#include "request_documents.h"

#include <boost/json.hpp>

// "verify": checks the PAdES, CAdES or XAdES signature of `data_base64` (for CAdES over the content in
// `original_base64`) and reports the verdict, the signer and the certificate. Both arguments are read
// from the request or from its `documents`, decoded where they lie. A signature that does not verify
// is a successful reply with `valid` false; argument errors are thrown as HostError. The private
// working folder is removed on every path.
boost::json::object verify(boost::json::object &request, RequestDocuments &documents);
