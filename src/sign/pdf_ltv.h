#pragma once

#include "common/bytes.h"
#include "sign/timestamp_client.h"
#include "sign/validation_data.h"

#include <cstddef>
#include <span>
#include <string>
#include <vector>

// Long-term validation of the newest PAdES signature of a PDF (ETSI EN 319 142-1, B-LT and B-LTA):
// a Document Security Store with the certificates, OCSP responses and CRLs that validate the signature
// and its signature time-stamp, and for the archive level a document time-stamp over the whole file.
// Each is one more incremental update; the signed revisions stay an exact prefix of the result.
namespace PdfLtv {

struct Result {
  Bytes data;        // the new file
  std::string level; // "B-B", "B-T", "B-LT" or "B-LTA"
  std::size_t certificateCount = 0;
  std::size_t ocspCount = 0;
  std::size_t crlCount = 0;
  std::vector<std::string> missing; // localized: what kept the level below the one aimed at
};

// What one DSS update adds, each item a complete DER encoding.
struct DssContent {
  std::span<const Bytes> certificates{};
  std::span<const Bytes> ocspResponses{};
  std::span<const Bytes> crls{};
};

// Room to keep free after a signed file that add() will raise, so that the file grows in place: the
// usual size of the updates. Larger ones still fit; the buffer then moves once.
std::size_t usualGrowth(bool archive);

// Raises the newest signature of `data` to B-LT, or with `archive` to B-LTA. Missing material lowers
// the level and is named in `missing`; it is not an error. `timestamp` (TimestampClient::request when
// empty) seals the file for `archive`. Throws SigningError (no /ByteRange, no signer certificate, a
// token too large), DER::DERError (contents not a DER SEQUENCE), PdfSyntaxError (structure), and the
// errors of `timestamp`. The result is built in the buffer it is given.
Result add(Bytes data, bool archive, const ValidationData::Network &network, const TimestampClient::Source &timestamp);

// The decoded `/Contents` of the signature whose `/ByteRange` comes last in the file, zero padding
// included. Throws SigningError "core_pdf_parse_failed" with "ByteRange".
Bytes lastSignatureContents(BytesView data);

// The DER SEQUENCE at the start of `bytes` without the padding after it. Throws DER::DERError.
Bytes trimmedDER(BytesView bytes);

// The key of a signature in the DSS's VRI dictionary: upper-case hexadecimal SHA-1 of `contents`.
std::string vriKey(BytesView contents);

// `data` followed by an update that stores `content` in the catalog's DSS (extending one already
// there) with a VRI entry under `vriKey`. Throws PdfSyntaxError.
Bytes addDSS(BytesView data, const std::string &vriKey, const DssContent &content);

// `data` followed by an update with a document time-stamp from `timestamp` (TimestampClient::request
// when empty) over the whole file.
// Throws PdfSyntaxError, SigningError "core_pdf_signature_too_large", and the errors of `timestamp`.
Bytes addDocumentTimestamp(BytesView data, const TimestampClient::Source &timestamp);

} // namespace PdfLtv
