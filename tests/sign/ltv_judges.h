#pragma once

#include "common/bytes.h"

#include <array>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

// Independent readings of a PDF's long-term validation data, for tests: qpdf reads the document
// security store back, openssl checks its OCSP responses, CRLs and the document time-stamp.
namespace LtvJudges {

// The three arrays of a DSS or of one VRI entry, as references ("N G R").
struct RefLists {
  std::vector<std::string> certs, ocsps, crls;
};

// What `qpdf --json` shows of the catalog's DSS.
struct Dss {
  std::optional<std::string> ref; // the catalog's /DSS when it is a reference
  RefLists lists;
  std::map<std::string, Bytes> streams; // decoded data of every stream the arrays name, by reference
  std::map<std::string, RefLists> vri;  // by key, without the slash

  // The decoded items of one of the store's arrays, in order.
  std::vector<Bytes> items(const std::vector<std::string> &refs) const;
};

// Reads the DSS with qpdf; a file without one gives an empty store. Fails the test on qpdf errors.
Dss readDss(const std::filesystem::path &pdf);

// `qpdf --check`: empty when the file is clean, else qpdf's report.
std::string qpdfProblems(const std::filesystem::path &pdf);

// openssl's reading of an OCSP response for the test PKI certificate `stem` (issued by the issuing
// CA), after checking the response against the test CA: "good", "revoked", or the failure text.
std::string ocspStatus(BytesView response, const std::string &stem);

// Whether `openssl crl -verify` accepts a DER CRL against the test CA.
bool crlVerifies(BytesView crl);

// `openssl ts -verify` of the document time-stamp written last, over the byte ranges it covers:
// empty on success, else openssl's report.
std::string documentTimestampProblems(BytesView pdf);

// pdfsig's report, with no trusted certificates.
std::string pdfsig(const std::filesystem::path &pdf);

// Upper-case SHA-1 of the /Contents of the signature whose /ByteRange is `index` (0 = first) in the
// file, read with a regular expression over the file's text rather than the product's reader.
std::string contentsSha1(BytesView pdf, std::size_t index);

} // namespace LtvJudges
