#pragma once

#include "request_documents.h"

#include <boost/json.hpp>

// The commands that read the card's certificate and sign with it. Argument errors are thrown before
// the card is touched; card and format errors pass unchanged to the reply boundary. Commands that take
// a PIN take it out of the request (see takePin).

// "certificate": the card's signing certificate with its names, serial and expiry.
boost::json::object certificate();

// "sign_hash": the card's raw signature over a 32-byte SHA-256 digest.
boost::json::object signHash(boost::json::object &request);

// "sign": a PAdES, CAdES or XAdES signature of `data_base64` (in the request, or among its
// `documents`), which it releases once it is no longer needed so that a large document is not held
// twice.
boost::json::object sign(boost::json::object &request, RequestDocuments &documents);

// A request with `recete`: an XAdES signature of an e-prescription.
boost::json::object signPrescription(boost::json::object &request);
