#pragma once

#include "common/bytes.h"
#include "common/time_format.h"
#include "pdf/pdf_reader.h"
#include "pdf/signature_appearance.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

class PdfUpdate;

// Preparation of a PAdES signature (ETSI EN 319 142-1, ISO 32000-1 12.8): one incremental update with
// the signature dictionary and its fixed-size `/Contents` placeholder, the widget (with the stamp or
// invisible), the form bookkeeping and optionally a hand-signature image. Every offset is known while
// the update is built, so `/ByteRange` is final before signing and filling changes only `/Contents`.
namespace PdfIncremental {

// Room for the CMS blob: 16,384 bytes, written as 32,768 hexadecimal digits between `<` and `>`.
inline constexpr std::size_t kSignatureCapacity = 16384;
inline constexpr std::size_t kPlaceholderDigits = 2 * kSignatureCapacity;
inline constexpr std::size_t kByteRangeWidth = 40;
// A signature widget's /F: Print and Locked (ISO 32000-1, 12.5.3).
inline constexpr std::int64_t kWidgetFlags = 132;
// The form's /SigFlags once it holds a signature: SignaturesExist and AppendOnly.
inline constexpr std::int64_t kSigFlags = 3;
// Written to the signature's `/ContactInfo`.
inline constexpr std::string_view kContactInfo = "destek@velmora.com.tr";

struct Request {
  SignatureAppearance appearance;
  std::string signerName;
  PdfDate signingTime;
  std::optional<Bytes> stampContent;            // the stamp's content stream; none: no visible stamp
  std::optional<PdfStamp::HandImage> handImage; // drawn when appearance.handSignature is set
  std::size_t spareCapacity = 0;                // room kept free after the file for later updates to grow into
};

struct PreparedPdf {
  Bytes data;                            // old bytes followed by the update
  std::array<std::int64_t, 4> byteRange; // [0, a, b, c]: `<` of /Contents at a, just after `>` at b

  // The bytes the signature covers: everything but the `/Contents` string.
  Bytes signedBytes() const;
  // The final file with `cms` hex-encoded into the placeholder. Throws SigningError
  // "core_pdf_signature_too_large" when the blob does not fit. The rvalue form fills the prepared
  // bytes in place instead of copying them.
  Bytes filled(BytesView cms) const &;
  Bytes filled(BytesView cms) &&;
};

// The `/ByteRange` text `[0 a b c]` padded with spaces to kByteRangeWidth, to be written over the
// placeholder. Throws PdfSyntaxError "file too large" when the numbers do not fit.
std::string byteRangeText(const std::array<std::int64_t, 4> &byteRange);

// The value under `key`, or null.
PdfObject entryOrNull(const PdfDict &dict, std::string_view key);

// The document catalog: the trailer's `Root` must refer to a dictionary. Throws PdfSyntaxError
// "no catalog".
struct Catalog {
  PdfRef ref;
  PdfDict dict;
};
Catalog catalog(PdfReader &reader);

// The catalog's form dictionary, for an update that adds a signature field to it.
struct Form {
  PdfDict dict;
  std::optional<PdfRef> ref; // where the changed form is written; none: it lives inside the catalog
  bool catalogChanged = true;
};
// A direct form is changed in place, so the catalog changes with it; a referenced one is rewritten
// under its own number; without one, a number is taken from `update` and the catalog refers to it.
Form formOf(PdfReader &reader, PdfDict &catalog, PdfUpdate &update);

// Lists `widget` in the form's `Fields`, marks the form as signed and, for a direct form, puts the
// changed form back into `catalog`.
void addField(PdfReader &reader, Form &form, PdfDict &catalog, PdfRef widget);

// The smallest `<prefix><n>`, n >= 1, that no field in the form's `Fields` is named. Fields that
// cannot be read are passed over.
std::string freeFieldName(PdfReader &reader, const PdfDict &acroForm, std::string_view prefix);

// Appends the signature update to a copy of `data`. Throws SigningError: "core_pdf_parse_failed" for any
// structural problem, "core_pdf_encrypted" for an encrypted file.
PreparedPdf prepare(BytesView data, const Request &request);

} // namespace PdfIncremental
