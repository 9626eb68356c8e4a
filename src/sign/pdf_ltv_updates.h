#pragma once

#include "pdf/pades_preparation.h"
#include "pdf/pdf_reader.h"
#include "sign/pdf_ltv.h"

#include <array>
#include <cstdint>

// The two updates of the long-term step, built so that the file is joined to each update once: the
// public forms copy the old bytes into the result, the long-term step appends to the buffer it owns.
namespace PdfLtv::Updates {

// The bytes of a DSS update for `data` (to be appended to it).
Bytes dss(BytesView data, const std::string &vriKey, const DssContent &content);

// A document time-stamp update for `data` with its /ByteRange final and its /Contents still zeros.
struct TimestampPlaceholder {
  Bytes update;                          // to be appended to the old file
  std::array<std::int64_t, 4> byteRange; // absolute, in the joined file
};
TimestampPlaceholder timestampPlaceholder(BytesView data);

// The joined file with a token from `timestamp` (TimestampClient::request when empty) over its byte
// range written into the placeholder.
Bytes sealed(Bytes joined, const std::array<std::int64_t, 4> &byteRange, const TimestampClient::Source &timestamp);

// What the updates usually take: a DSS with a chain, OCSP responses and a CRL or two; a document
// time-stamp's placeholder with the catalog, the form, the first page, the widget and the
// cross-reference section.
inline constexpr std::size_t kDssUpdateRoom = 1u << 20;
inline constexpr std::size_t kTimestampUpdateRoom = PdfIncremental::kPlaceholderDigits + (64u << 10);

// `data` followed by `update`, in one allocation of the final size.
Bytes joined(BytesView data, BytesView update);
// Appends `update` to `data`, growing the buffer once to exactly the final size.
void append(Bytes &data, BytesView update);

} // namespace PdfLtv::Updates
