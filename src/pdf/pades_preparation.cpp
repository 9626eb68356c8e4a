/*
 * Turns a PDF into one with an unsigned signature field and later writes the CMS blob into it,
 * without moving a byte in between. `prepare` opens the reader and runs `Preparation::build`,
 * which takes object numbers, collects serialized bodies in one `PdfUpdate` and edits copies of
 * the pages it touches. Only when `finish` has reported where the signature dictionary landed is
 * the `/ByteRange` placeholder overwritten. `signedBytes` and `filled` then work from the same
 * four numbers. The helpers in `PdfIncremental` handle the catalog, the form and its field names.
 */
#include "pdf/pades_preparation.h"

#include "common/errors.h"
#include "common/localized.h"
#include "common/time_format.h"
#include "pdf/incremental_writer.h"
#include "pdf/pdf_writer.h"
#include "pdf/stamp_placement.h"

#include <algorithm>
#include <map>
#include <set>

namespace {

using PdfIncremental::entryOrNull;
using PdfIncremental::kSigFlags;
using PdfIncremental::kWidgetFlags;
using PdfIncremental::Request;

// Lengths in the page's user space units. The default height serves only an image whose width is
// below 1, where no aspect ratio can be computed.
constexpr double kHandWidth = 150;
constexpr double kHandDefaultHeight = 60;
constexpr double kHandMargin = 36;
// This text and the next hold a non-ASCII letter as UTF-8 bytes, so `PdfObject::text` stores both
// as UTF-16BE.
constexpr std::string_view kReason = "Belge elektronik olarak imzaland\xC4\xB1";
constexpr std::string_view kLocation = "T\xC3\xBCrkiye";
constexpr std::string_view kHandImageName = "VelElImza";

void append(Bytes &out, std::string_view text) { out.insert(out.end(), text.begin(), text.end()); }

PdfObject ref(std::int64_t num) { return PdfRef{num, 0}; }

// Everything the preparation builds before it writes bytes.
class Preparation {
public:
  // Throws PdfSyntaxError when the file has no object number left for the update.
  Preparation(PdfReader &reader, const Request &request) : reader_(reader), request_(request), update_(reader) {}

  // Meant for a single call: the numbers taken, the bodies in `update_` and the pages in
  // `changedPages_` accumulate and are not reset.
  PdfIncremental::PreparedPdf build(BytesView data);

private:
  // Copies the page dictionary on the first call for an index and returns that same copy
  // afterwards, so the hand image and the widget can both change one page. Map nodes do not move,
  // so the reference survives later insertions. `build` writes out whatever ends up here.
  PdfDict &page(std::size_t index) { return changedPages_.try_emplace(index, pages_[index].dict).first->second; }
  // Shares its counter with `formOf`, which advances `nextNumber` directly; the upper limit is
  // checked in `finish`, not here.
  std::int64_t take() { return update_.nextNumber++; }
  void addObject(std::int64_t num, Bytes body) { update_.add({num, 0}, std::move(body)); }
  void placeHandImage();
  void drawHandImage(std::size_t index, std::int64_t image, std::int64_t save, double height);
  std::size_t signaturePage() const;
  // The visible stamp's appearance object and where it goes on the page.
  struct Stamp {
    std::int64_t form;
    StampPlacement placement;
  };
  PdfDict widget(std::size_t pageIndex, std::int64_t signature, const std::string &name,
                 const std::optional<Stamp> &stamp);
  Bytes signatureDictionary(std::size_t &byteRangeAt, std::size_t &contentsAt) const;

  PdfReader &reader_;
  const Request &request_;
  PdfUpdate update_;
  // Stays as the reader returned it; edits go to `changedPages_`, keyed by the index into this
  // vector.
  std::vector<PdfReader::Page> pages_;
  std::map<std::size_t, PdfDict> changedPages_;
};

// Adds the image objects once and lets each chosen page refer to them, so the pixel data is not
// repeated per page. Needs `pages_` filled and `request_.handImage` set.
void Preparation::placeHandImage() {
  const auto &image = *request_.handImage;
  std::optional<std::int64_t> mask;
  // Alpha goes into a separate grayscale image of the same size, which the RGB image names as its
  // soft mask.
  if (image.alpha) {
    mask = take();
    addObject(*mask, PdfWriter::flateObject({{"Type", PdfObject::name("XObject")},
                                             {"Subtype", PdfObject::name("Image")},
                                             {"Width", image.width},
                                             {"Height", image.height},
                                             {"ColorSpace", PdfObject::name("DeviceGray")},
                                             {"BitsPerComponent", 8}},
                                            *image.alpha));
  }
  const std::int64_t imageNum = take();
  PdfDict imageDict{{"Type", PdfObject::name("XObject")},
                    {"Subtype", PdfObject::name("Image")},
                    {"Width", image.width},
                    {"Height", image.height},
                    {"ColorSpace", PdfObject::name("DeviceRGB")},
                    {"BitsPerComponent", 8}};
  if (mask) imageDict.set("SMask", ref(*mask));
  addObject(imageNum, PdfWriter::flateObject(std::move(imageDict), image.rgb));
  // One stream holding `q` serves all the chosen pages; only the drawing stream differs from page
  // to page.
  const std::int64_t save = take();
  addObject(save, PdfWriter::streamObject({}, asBytes("q\n")));

  // Keeps the aspect ratio at a fixed width: a 300 by 100 image becomes 150 by 50. The test on the
  // width avoids a division by zero.
  const double height = image.width < 1
                            ? kHandDefaultHeight
                            : kHandWidth * static_cast<double>(image.height) / static_cast<double>(image.width);
  for (const std::int64_t index : request_.appearance.handPages(static_cast<std::int64_t>(pages_.size())))
    drawHandImage(static_cast<std::size_t>(index), imageNum, save, height);
}

// Gives the page a resource entry for the image and wraps its content between the shared `save`
// stream and a new drawing stream.
void Preparation::drawHandImage(std::size_t index, std::int64_t image, std::int64_t save, double height) {
  PdfDict &dict = page(index);
  const auto *own = dict.get("Resources");
  // The page's own resources win over those the reader recorded for it. The merged copy is stored
  // directly in the page, so a resource dictionary shared with other pages stays as it was.
  const PdfObject resourcesObj =
      own ? reader_.resolve(*own) : (pages_[index].resources ? reader_.resolve(*pages_[index].resources) : PdfObject());
  PdfDict resources = resourcesObj.asDict() ? *resourcesObj.asDict() : PdfDict();
  const PdfObject xobjectObj = reader_.resolve(entryOrNull(resources, "XObject"));
  PdfDict xobjects = xobjectObj.asDict() ? *xobjectObj.asDict() : PdfDict();
  std::string name(kHandImageName);
  // Avoids replacing an XObject the page already uses: if the plain name is taken, the suffixes 2,
  // 3 and so on are tried.
  for (int suffix = 2; xobjects.get(name); ++suffix) name = std::string(kHandImageName) + std::to_string(suffix);
  xobjects.set(name, ref(image));
  resources.set("XObject", std::move(xobjects));
  dict.set("Resources", std::move(resources));

  const auto &[x0, y0, x1, y1] = pages_[index].mediaBox;
  const double pageWidth = x1 - x0, pageHeight = y1 - y0;
  // `left` and `top` are distances from the left and top edges of the media box; the defaults
  // already describe the top left corner.
  double left = kHandMargin, top = kHandMargin;
  switch (request_.appearance.handPosition) {
  case SignatureAppearance::HandPosition::bottomRight:
    left = pageWidth - kHandWidth - kHandMargin, top = pageHeight - height - kHandMargin;
    break;
  case SignatureAppearance::HandPosition::bottomLeft: top = pageHeight - height - kHandMargin; break;
  case SignatureAppearance::HandPosition::topRight: left = pageWidth - kHandWidth - kHandMargin; break;
  case SignatureAppearance::HandPosition::topLeft: break;
  case SignatureAppearance::HandPosition::center:
    left = (pageWidth - kHandWidth) / 2, top = (pageHeight - height) / 2;
    break;
  }
  using PdfStamp::n;
  // The leading `Q` undoes the `q` of the `save` stream, so a transformation left by the page's
  // content does not shift the image. PDF counts y upward, hence the conversion from `top`: on a
  // 612 by 792 page with origin 0, a 50 high image at the bottom right has left 426 and top 706,
  // which gives y = 792 - 706 - 50 = 36.
  const std::string line = "Q q " + n(kHandWidth) + " 0 0 " + n(height) + " " + n(x0 + left) + " " +
                           n(y0 + pageHeight - top - height) + " cm " + PdfWriter::name(name) + " Do Q\n";
  const std::int64_t draw = take();
  addObject(draw, PdfWriter::streamObject({}, asBytes(line)));

  // The order is the drawing order: save, old content, image on top.
  PdfArray contents{ref(save)};
  const PdfObject old = entryOrNull(dict, "Contents");
  if (const auto *items = old.asArray()) {
    contents.insert(contents.end(), items->begin(), items->end());
  } else if (old.asRef()) {
    // A referenced array must be spliced in item by item, because the entries of `/Contents` have
    // to be streams, not arrays. A referenced stream is kept as the reference itself. Anything
    // else adds no old content.
    const PdfObject resolved = reader_.resolve(old);
    if (const auto *items = resolved.asArray()) contents.insert(contents.end(), items->begin(), items->end());
    if (resolved.asStream()) contents.push_back(old);
  }
  contents.push_back(ref(draw));
  dict.set("Contents", std::move(contents));
}

// Returns a zero-based index. Needs at least one page, which `build` checks first: with none,
// `last` would wrap around and the clamp would have an upper bound below its lower one.
std::size_t Preparation::signaturePage() const {
  const auto count = static_cast<std::int64_t>(pages_.size());
  switch (request_.appearance.page) {
  case SignatureAppearance::PageChoice::first: return 0;
  case SignatureAppearance::PageChoice::last: return pages_.size() - 1;
  case SignatureAppearance::PageChoice::number: break;
  }
  // The requested number is one-based and pulled into range: in a five-page file 0 gives index 0
  // and 12 gives index 4.
  return static_cast<std::size_t>(std::clamp<std::int64_t>(request_.appearance.pageNumber, 1, count) - 1);
}

// Builds one dictionary that is both the form field and its annotation. `signature` may be a
// number whose body has not been added yet, since only a reference is stored.
PdfDict Preparation::widget(std::size_t pageIndex, std::int64_t signature, const std::string &name,
                            const std::optional<Stamp> &stamp) {
  PdfDict dict{{"Type", PdfObject::name("Annot")}, {"Subtype", PdfObject::name("Widget")},
               {"FT", PdfObject::name("Sig")},     {"F", kWidgetFlags},
               {"T", PdfObject::text(name)},       {"V", ref(signature)},
               {"P", pages_[pageIndex].ref}};
  if (!stamp) {
    // An empty rectangle without an appearance makes the field invisible.
    dict.set("Rect", PdfArray{0, 0, 0, 0});
    return dict;
  }
  const auto &[x0, y0, x1, y1] = stamp->placement.rect;
  dict.set("Rect", PdfArray{x0, y0, x1, y1});
  dict.set("AP", PdfDict{{"N", ref(stamp->form)}});
  return dict;
}

// The signature dictionary; `byteRangeAt` and `contentsAt` are the positions of its placeholders in it.
Bytes Preparation::signatureDictionary(std::size_t &byteRangeAt, std::size_t &contentsAt) const {
  Bytes out;
  append(out, "<</Type /Sig /Filter /Adobe.PPKLite /SubFilter /ETSI.CAdES.detached /ByteRange ");
  byteRangeAt = out.size();
  // Eight characters, 31 spaces and the bracket make 40, the exact width `byteRangeText` produces
  // later.
  append(out, "[0 0 0 0" + std::string(PdfIncremental::kByteRangeWidth - 9, ' ') + "]");
  append(out, " /Contents ");
  contentsAt = out.size();
  append(out, "<" + std::string(PdfIncremental::kPlaceholderDigits, '0') + ">");
  const auto text = [](std::string_view value) { return PdfWriter::string(*PdfObject::text(value).asString()); };
  // The date is floored to whole seconds before formatting.
  append(out, " /M " + PdfWriter::string(asBytes(
                           TimeFormat::pdfDate(std::chrono::floor<std::chrono::seconds>(request_.signingTime)))));
  append(out, " /Name " + text(request_.signerName));
  append(out, " /Reason " + text(kReason));
  append(out, " /Location " + text(kLocation));
  append(out, " /ContactInfo " + text(PdfIncremental::kContactInfo));
  append(out, " /Prop_Build <</App <</Name /Velmora>> >> >>");
  return out;
}

PdfIncremental::PreparedPdf Preparation::build(BytesView data) {
  // An explicit null counts as no encryption, like a missing entry.
  if (const auto *encrypt = reader_.trailer().get("Encrypt"); encrypt && !encrypt->isNull())
    throw SigningError(localizedFormat("core_pdf_encrypted"));
  // Comes before everything that places something, because the page helpers index into this list.
  pages_ = reader_.pages();
  if (pages_.empty()) throw PdfSyntaxError("no pages");
  auto [catalogRef, catalog] = PdfIncremental::catalog(reader_);

  if (request_.appearance.handSignature && request_.handImage) placeHandImage();

  PdfIncremental::Form acroForm = PdfIncremental::formOf(reader_, catalog, update_);
  const std::string name = PdfIncremental::freeFieldName(reader_, acroForm.dict, "Signature");
  // Numbers are taken before the bodies exist, since the widget refers to the signature and the
  // stamp, and the form to the widget.
  const std::int64_t signature = take();
  const std::int64_t widgetNum = take();
  // Asking for a visible signature is not enough; without stamp content the field stays invisible
  // and no number is spent on a form.
  const bool visible = request_.appearance.visible && request_.stampContent;
  const std::int64_t form = visible ? take() : 0;
  PdfIncremental::addField(reader_, acroForm, catalog, {widgetNum, 0});

  const std::size_t pageIndex = signaturePage();
  std::optional<Stamp> stamp;
  if (visible) stamp = Stamp{form, placeStamp(request_.appearance, pages_[pageIndex])};
  const PdfDict widgetDict = widget(pageIndex, signature, name, stamp);
  // Returns the copy that may already carry the hand image, so adding the annotation does not lose
  // it.
  PdfDict &signedPage = page(pageIndex);
  // An annotation array kept in its own object is copied into the page, and that object is left
  // unchanged.
  const PdfObject annots = reader_.resolve(entryOrNull(signedPage, "Annots"));
  PdfArray annotList = annots.asArray() ? *annots.asArray() : PdfArray();
  annotList.push_back(ref(widgetNum));
  signedPage.set("Annots", std::move(annotList));

  // A direct form has no reference and is written only within the catalog, a referenced one only
  // under its own number, and a newly created one together with the catalog that now points to it.
  // `addField` must have run by now, as both dictionaries are moved away here.
  if (acroForm.ref) update_.add(*acroForm.ref, PdfWriter::write(PdfObject(std::move(acroForm.dict))));
  if (acroForm.catalogChanged) update_.add(catalogRef, PdfWriter::write(PdfObject(std::move(catalog))));
  if (stamp) {
    PdfDict formDict{{"Type", PdfObject::name("XObject")},
                     {"Subtype", PdfObject::name("Form")},
                     {"BBox", PdfArray{0, 0, SignatureAppearance::kStampWidth, SignatureAppearance::kStampHeight}}};
    if (const auto &matrix = stamp->placement.matrix) formDict.set("Matrix", PdfArray(matrix->begin(), matrix->end()));
    formDict.set("Resources", PdfDict());
    addObject(stamp->form, PdfWriter::flateObject(std::move(formDict), *request_.stampContent));
  }
  addObject(widgetNum, PdfWriter::write(PdfObject(widgetDict)));
  // Pages keep their reference, so the new body replaces the old one without a change to the page
  // tree.
  for (auto &[index, dict] : changedPages_) update_.add(pages_[index].ref, PdfWriter::write(PdfObject(dict)));

  // The signature dictionary goes first, so that its offsets do not depend on the other objects.
  std::size_t byteRangeAt = 0, contentsAt = 0;
  addObject(signature, signatureDictionary(byteRangeAt, contentsAt));
  update_.writeFirst.insert(signature);
  // An unreadable `ID` now makes `finish` throw, which `prepare` reports as a parse failure.
  update_.strictId = true;
  const PdfUpdate::Finished finished = update_.finish(data);
  const auto body = static_cast<std::size_t>(finished.at({signature, 0}).bodyOffset);

  // The update is joined to the old bytes once its size is known: one allocation of the final size
  // instead of a regrowth of the whole file.
  Bytes out;
  out.reserve(data.size() + finished.bytes.size() + request_.spareCapacity);
  out.assign(data.begin(), data.end());
  out.insert(out.end(), finished.bytes.begin(), finished.bytes.end());

  // The gap runs from `<` up to and including `>`: with a = 100000, b is 100000 + 32768 + 2 =
  // 132770, and in a file of 140000 bytes c is 7230.
  const auto a = static_cast<std::int64_t>(body + contentsAt);
  const std::int64_t b = a + static_cast<std::int64_t>(PdfIncremental::kPlaceholderDigits) + 2;
  const std::int64_t c = static_cast<std::int64_t>(out.size()) - b;
  const std::string range = PdfIncremental::byteRangeText({0, a, b, c});
  // Replaces exactly as many bytes as the placeholder has, so the offsets just computed stay true.
  std::copy(range.begin(), range.end(), out.begin() + static_cast<std::ptrdiff_t>(body + byteRangeAt));
  return {std::move(out), {0, a, b, c}};
}

} // namespace

namespace PdfIncremental {

std::string byteRangeText(const std::array<std::int64_t, 4> &byteRange) {
  std::string range =
      "[0 " + std::to_string(byteRange[1]) + " " + std::to_string(byteRange[2]) + " " + std::to_string(byteRange[3]);
  // One place is reserved for the closing bracket. With the fixed characters taken off, the three
  // numbers may have 34 digits together.
  if (range.size() >= kByteRangeWidth) throw PdfSyntaxError("file too large");
  range.resize(kByteRangeWidth - 1, ' ');
  return range + ']';
}

PdfObject entryOrNull(const PdfDict &dict, std::string_view key) {
  const auto *value = dict.get(key);
  return value ? *value : PdfObject();
}

// `Root` must itself be a reference, because the update rewrites the catalog under that number.
Catalog catalog(PdfReader &reader) {
  const PdfObject root = entryOrNull(reader.trailer(), "Root");
  const PdfObject resolved = reader.resolve(root);
  if (!root.asRef() || !resolved.asDict()) throw PdfSyntaxError("no catalog");
  return {*root.asRef(), *resolved.asDict()};
}

Form formOf(PdfReader &reader, PdfDict &catalog, PdfUpdate &update) {
  Form form;
  const PdfObject entry = entryOrNull(catalog, "AcroForm");
  if (const auto *direct = entry.asDict()) {
    form.dict = *direct;
  } else if (const auto *existing = entry.asRef()) {
    form.ref = *existing;
    const PdfObject resolved = reader.resolve(entry);
    // A reference that does not lead to a dictionary leaves the form empty, and the new one is
    // written under the same number.
    if (const auto *dict = resolved.asDict()) form.dict = *dict;
    form.catalogChanged = false;
  } else {
    form.ref = PdfRef{update.nextNumber++, 0};
    catalog.set("AcroForm", *form.ref);
  }
  return form;
}

void addField(PdfReader &reader, Form &form, PdfDict &catalog, PdfRef widget) {
  // Existing fields are kept in order. The list is stored directly in the form even if it was a
  // separate object; a missing or unusable one starts empty.
  const PdfObject fields = reader.resolve(entryOrNull(form.dict, "Fields"));
  PdfArray fieldList = fields.asArray() ? *fields.asArray() : PdfArray();
  fieldList.emplace_back(widget);
  form.dict.set("Fields", std::move(fieldList));
  form.dict.set("SigFlags", kSigFlags);
  if (!form.ref) catalog.set("AcroForm", form.dict);
}

// Looks only at entries listed directly in `Fields`. Names are compared decoded, so a UTF-16 title
// also blocks its ASCII twin. With `Signature1` and `Signature3` taken the result is `Signature2`.
std::string freeFieldName(PdfReader &reader, const PdfDict &acroForm, std::string_view prefix) {
  std::set<std::string> taken;
  const PdfObject fields = reader.resolve(entryOrNull(acroForm, "Fields"));
  if (const auto *items = fields.asArray()) {
    for (const auto &item : *items) {
      try {
        const PdfObject field = reader.resolve(item);
        const auto *dict = field.dictOrStreamDict();
        const auto *title = dict ? dict->get("T") : nullptr;
        if (const auto text = title ? title->textValue() : std::nullopt) taken.insert(*text);
      } catch (const PdfSyntaxError &) {
        // A field that cannot be read cannot hold a name either.
      }
    }
  }
  for (std::size_t suffix = 1;; ++suffix)
    if (std::string name = std::string(prefix) + std::to_string(suffix); !taken.contains(name)) return name;
}

PreparedPdf prepare(BytesView data, const Request &request) {
  try {
    PdfReader reader(data);
    return Preparation(reader, request).build(data);
  } catch (const PdfSyntaxError &error) {
    throw SigningError(localizedFormat("core_pdf_parse_failed", {error.what()}));
  }
}

// Joins the ranges [0, a) and [b, b + c), leaving out the placeholder and both its angle brackets.
Bytes PreparedPdf::signedBytes() const {
  Bytes out(data.begin(), data.begin() + byteRange[1]);
  out.insert(out.end(), data.begin() + byteRange[2], data.begin() + byteRange[2] + byteRange[3]);
  return out;
}

// Copies the whole prepared file and fills the copy, so this object can be filled again.
Bytes PreparedPdf::filled(BytesView cms) const & { return PreparedPdf(*this).filled(cms); }

Bytes PreparedPdf::filled(BytesView cms) && {
  // Checked before `data` is moved out, so a blob that is too large leaves the object intact.
  if (cms.size() > kSignatureCapacity)
    throw SigningError(localizedFormat("core_pdf_signature_too_large",
                                       {std::to_string(cms.size()), std::to_string(kSignatureCapacity)}));
  static constexpr char kHex[] = "0123456789ABCDEF";
  Bytes out = std::move(data);
  // Skips the `<` at offset a. Each byte becomes two digits, high half first: 0xAB is written as
  // `AB`.
  auto at = out.begin() + byteRange[1] + 1;
  for (const std::uint8_t byte : cms) {
    *at++ = static_cast<std::uint8_t>(kHex[byte >> 4]);
    *at++ = static_cast<std::uint8_t>(kHex[byte & 0x0F]);
  }
  // Sets the rest of the placeholder to zeros: a blob of 8000 bytes uses 16000 digits and leaves
  // 16768. The length must not change, as `/ByteRange` is already fixed.
  std::fill(at, out.begin() + byteRange[1] + 1 + static_cast<std::ptrdiff_t>(kPlaceholderDigits), '0');
  return out;
}

} // namespace PdfIncremental
