#pragma once

#include <boost/json.hpp>

// "verify": checks the PAdES, CAdES or XAdES signature of `data_base64` (for CAdES over the content in
// `original_base64`) and reports the verdict, the signer and the certificate. A signature that does not
// verify is a successful reply with `valid` false; argument errors are thrown as HostError. The
// document is taken out of the request once written to the private working folder, which is removed on
// every path.
boost::json::object verify(boost::json::object &request);
