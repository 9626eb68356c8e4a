/*
 * Builds a document time-stamp in two steps. The first produces only the bytes of an incremental
 * update holding a signature field, its widget on the first page and a time-stamp dictionary with
 * blank placeholders, together with the byte range those placeholders imply. The caller must put
 * that update directly behind the same data before the second step, which hashes everything
 * outside the placeholder, obtains a token for the digest and fills it in. The range counts from
 * the start of the joined file, so nothing may shift in between.
 */
#include "sign/pdf_ltv_updates.h"

#include "common/digest.h"
#include "pdf/incremental_writer.h"
#include "pdf/pades_preparation.h"
#include "pdf/pdf_writer.h"

#include <algorithm>

namespace PdfLtv::Updates {

namespace {

using PdfIncremental::entryOrNull;

constexpr std::string_view kFieldPrefix = "DocTimeStamp";
constexpr std::string_view kDictionaryStart =
    "<</Type /DocTimeStamp /Filter /Adobe.PPKLite /SubFilter /ETSI.RFC3161 /ByteRange ";
constexpr std::string_view kContentsKey = " /Contents ";

// The time-stamp dictionary with the placeholders of a signature: /ByteRange of fixed width and
// /Contents of the signature's capacity, so that both are filled without moving a byte.
Bytes timestampDictionary() {
  std::string body(kDictionaryStart);
  // The eight characters of `[0 0 0 0`, the padding and the bracket add up to exactly
  // kByteRangeWidth, which the offset arithmetic in timestampPlaceholder relies on.
  body += "[0 0 0 0" + std::string(PdfIncremental::kByteRangeWidth - 9, ' ') + "]";
  body += kContentsKey;
  body += "<" + std::string(PdfIncremental::kPlaceholderDigits, '0') + ">>>";
  const BytesView bytes = asBytes(body);
  return Bytes(bytes.begin(), bytes.end());
}

} // namespace

TimestampPlaceholder timestampPlaceholder(BytesView data) {
  PdfReader reader(data);
  const auto pages = reader.pages();
  if (pages.empty()) throw PdfSyntaxError("no catalog");
  PdfIncremental::Catalog root = PdfIncremental::catalog(reader);
  PdfUpdate update(reader);

  PdfIncremental::Form acroForm = PdfIncremental::formOf(reader, root.dict, update);
  // The name is chosen before the new widget joins the form, and both dictionaries are moved from
  // below, so every use of them has to come first.
  const std::string name = PdfIncremental::freeFieldName(reader, acroForm.dict, kFieldPrefix);
  const PdfRef stamp{update.nextNumber++, 0};
  const PdfRef widget{update.nextNumber++, 0};

  PdfIncremental::addField(reader, acroForm, root.dict, widget);
  if (acroForm.ref) update.add(*acroForm.ref, PdfWriter::write(PdfObject(std::move(acroForm.dict))));
  update.add(root.ref, PdfWriter::write(PdfObject(std::move(root.dict))));

  const PdfReader::Page &page = pages.front();
  update.add(widget, PdfWriter::write(PdfObject(PdfDict{{"Type", PdfObject::name("Annot")},
                                                        {"Subtype", PdfObject::name("Widget")},
                                                        {"FT", PdfObject::name("Sig")},
                                                        {"F", PdfIncremental::kWidgetFlags},
                                                        {"T", PdfObject::text(name)},
                                                        {"V", stamp},
                                                        {"P", page.ref},
                                                        {"Rect", PdfArray{0, 0, 0, 0}}})));
  PdfDict pageDict = page.dict;
  // An existing array, direct or referenced, is copied into the page dictionary with the widget at
  // its end; any other value counts as an empty list.
  const PdfObject annots = reader.resolve(entryOrNull(pageDict, "Annots"));
  PdfArray annotList = annots.asArray() ? *annots.asArray() : PdfArray();
  annotList.emplace_back(widget);
  pageDict.set("Annots", std::move(annotList));
  update.add(page.ref, PdfWriter::write(PdfObject(std::move(pageDict))));

  // The time-stamp dictionary goes first, so that its offsets do not depend on the other objects.
  update.add(stamp, timestampDictionary());
  update.writeFirst.insert(stamp.num);
  PdfUpdate::Finished finished = update.finish(data);

  // Offsets in `finished` count from the start of the whole file, but its bytes hold only the
  // update, hence the subtraction.
  const auto body = static_cast<std::size_t>(finished.at(stamp).bodyOffset) - data.size();
  const auto a =
      finished.at(stamp).bodyOffset +
      static_cast<std::int64_t>(kDictionaryStart.size() + PdfIncremental::kByteRangeWidth + kContentsKey.size());
  // The gap covers the angle brackets too: with 8 placeholder digits and `<` at a = 100, b is 110,
  // the first byte after `>`.
  const std::int64_t b = a + static_cast<std::int64_t>(PdfIncremental::kPlaceholderDigits) + 2;
  const std::int64_t c = static_cast<std::int64_t>(data.size() + finished.bytes.size()) - b;
  const std::string range = PdfIncremental::byteRangeText({0, a, b, c});
  std::copy(range.begin(), range.end(),
            finished.bytes.begin() + static_cast<std::ptrdiff_t>(body + kDictionaryStart.size()));
  return {std::move(finished.bytes), {0, a, b, c}};
}

Bytes sealed(Bytes joined, const std::array<std::int64_t, 4> &byteRange, const TimestampClient::Source &timestamp) {
  PdfIncremental::PreparedPdf prepared{std::move(joined), byteRange};
  // This is a view into `prepared`, so the digest must be finished before `prepared` is moved from
  // to fill in the token.
  const BytesView data = prepared.data;
  Digest hasher(DigestAlgorithm::sha256);
  hasher.update(data.first(static_cast<std::size_t>(byteRange[1])))
      .update(data.subspan(static_cast<std::size_t>(byteRange[2]), static_cast<std::size_t>(byteRange[3])));
  const Bytes digest = hasher.finish();
  const Bytes token = timestamp ? timestamp(digest) : TimestampClient::request(digest);
  return std::move(prepared).filled(token);
}

} // namespace PdfLtv::Updates
