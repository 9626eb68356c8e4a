/*
 * Prepares PDFs for signing with PdfIncremental::prepare and checks the bytes it appends, the byte
 * range it reports and the objects it adds or rewrites. request builds the input, prepare returns
 * the file with an empty signature slot, and filled puts a signature blob into that slot. The
 * results are read back in two ways: updateObjects and PdfReader use the project's own parser,
 * while qpdfFields and the PdfFixtures helpers rely on external tools. Most expected object
 * numbers follow from the order in which new numbers are handed out, so a change of that order
 * shows up across these tests.
 */
#include "pdf/pades_preparation.h"
#include "pdf/pdf_reader.h"
#include "pdf/pdf_parser.h"
#include "pdf/pdf_writer.h"

#include "common/errors.h"
#include "common/localized.h"
#include "common/time_format.h"
#include "pdf_fixtures.h"
#include "support/temp_dir.h"

#include <boost/json.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

namespace {

using PdfIncremental::PreparedPdf;
using PdfIncremental::Request;

Bytes bytesOf(std::string_view text) { return Bytes(text.begin(), text.end()); }

// Paints a blue rectangle of 268 by 74 units, the same size as the widget rectangle expected in
// SignaturePageChoice.
const Bytes kStamp = bytesOf("q 0 0 1 rg 0 0 268 74 re f Q\n");

Request request(bool visible = true) {
  Request r;
  // The literal is split because a \x escape takes in every hex digit that follows it: unsplit,
  // the e after \x9F would become part of the escape.
  r.signerName = "Ay\xC5\x9F"
                 "e Y\xC4\xB1lmaz";
  r.signingTime = std::chrono::sys_days{std::chrono::year{2025} / 1 / 15} + std::chrono::hours{10};
  // Without stamp content the signature is invisible.
  if (visible) r.stampContent = kStamp;
  return r;
}

// A DER SEQUENCE of `size` bytes in total holding one OCTET STRING.
Bytes derBlob(std::size_t size) {
  // 0x82 announces a length in two bytes. The outer length leaves out its own 4 header bytes and
  // the inner one leaves out 8: for 9000 bytes they are 8996 (0x2324) and 8992 (0x2320). The
  // result is proper DER for sizes from 264 to 65539; below that the length would need a shorter
  // form, above it two bytes are too few.
  Bytes blob{0x30, 0x82, static_cast<std::uint8_t>((size - 4) >> 8), static_cast<std::uint8_t>(size - 4),
             0x04, 0x82, static_cast<std::uint8_t>((size - 8) >> 8), static_cast<std::uint8_t>(size - 8)};
  for (std::size_t i = blob.size(); i < size; ++i) blob.push_back(static_cast<std::uint8_t>(i * 31));
  return blob;
}

// Names and field types of the top-level form fields, read from qpdf's JSON dump of all objects.
std::map<std::string, std::string> qpdfFields(const Bytes &file) {
  const boost::json::value json = boost::json::parse(PdfFixtures::qpdf("--json --json-key=qpdf", file));
  // The second element of the array maps keys such as "obj:3 0 R" and "trailer" to the objects of
  // the file.
  const auto &objects = json.at("qpdf").as_array().at(1).as_object();
  // Follows one level of indirection: a string ending in " R" is looked up as an object, anything
  // else is returned as it is. The result refers into the parsed JSON, and a reference to an
  // object that is not in the dump throws.
  const auto resolve = [&](const boost::json::value &value) -> const boost::json::value & {
    const auto *text = value.if_string();
    if (text && text->ends_with(" R")) return objects.at("obj:" + std::string(*text)).at("value");
    return value;
  };
  const auto &catalog = resolve(objects.at("trailer").at("value").at("/Root")).as_object();
  std::map<std::string, std::string> fields;
  if (!catalog.contains("/AcroForm")) return fields;
  const auto &form = resolve(catalog.at("/AcroForm")).as_object();
  if (!form.contains("/Fields")) return fields;
  for (const auto &item : resolve(form.at("/Fields")).as_array()) {
    const auto &field = resolve(item).as_object();
    if (!field.contains("/T")) continue;
    const std::string name(resolve(field.at("/T")).as_string());
    // qpdf puts a two-character prefix such as "u:" before string values, and substr drops it. A
    // field without a type of its own is kept with an empty one, so that it still counts as a
    // taken name.
    fields[name.substr(2)] = field.contains("/FT") ? std::string(field.at("/FT").as_string()) : "";
  }
  return fields;
}

// Returns the message of the SigningError that the action throws, or a fixed text when it throws
// nothing. Other exceptions pass through and fail the test.
std::string signingError(const std::function<void()> &action) {
  try {
    action();
  } catch (const SigningError &error) {
    return error.what();
  }
  return "(no error)";
}

// The update appended by a preparation, read back: the numbers of its objects and their values.
std::map<std::int64_t, PdfObject> updateObjects(const PreparedPdf &prepared, std::size_t baseSize) {
  PdfReader reader(prepared.data);
  std::map<std::int64_t, PdfObject> objects;
  for (const auto &[num, entry] : reader.entries()) {
    // An object belongs to the update when its newest entry points at or beyond the end of the
    // base file. Entries that are not plain file offsets are left out.
    const auto *offset = std::get_if<PdfReader::Offset>(&entry);
    if (offset && offset->offset >= static_cast<std::int64_t>(baseSize)) objects[num] = reader.object(num);
  }
  return objects;
}

TEST(PdfIncrementalCorpus, PreparedAndFilledFilesAreSound) {
  struct Case {
    const char *file;
    bool visible;
    const char *note;
  };
  const Case cases[] = {
      {"dss-hello_signed_INCSAVE_signed.pdf", true, "classic table, two signature fields"},
      {"dss-pdf-signed-original.pdf", false, "classic table, one signature, invisible"},
      {"pyhanko-pades-lta-dss-indirect-arrs-test-2.pdf", true, "classic, signatures, DSS"},
      {"qpdf-hybrid-xref.pdf", true, "hybrid file, no AcroForm"},
      {"qpdf-png-filters.pdf", true, "classic table, no AcroForm"},
      {"qpdf-c-object-streams.pdf", true, "xref stream with predictor, object streams"},
      {"pdfjs-prefilled_f1040.pdf", true, "xref streams, AcroForm with many fields and annotations"},
      {"pyhanko-minimal-signed-twice-both-created.pdf", false, "xref streams, two signature fields"},
  };
  for (const auto &c : cases) {
    const std::string label = std::string(c.file) + " (" + c.note + ")";
    const Bytes original = PdfFixtures::dataFile(c.file);
    // The field names must be read before signing: the new field is expected to take the lowest
    // free number, so a file with Signature1 and Signature2 gets Signature3.
    const auto fieldsBefore = qpdfFields(original);
    std::string expectedName;
    for (int n = 1; expectedName.empty(); ++n)
      if (!fieldsBefore.contains("Signature" + std::to_string(n))) expectedName = "Signature" + std::to_string(n);

    const PreparedPdf prepared = PdfIncremental::prepare(original, request(c.visible));
    const Bytes &data = prepared.data;
    const auto [zero, a, b, c2] = prepared.byteRange;

    // The earlier revision is untouched, and the ranges cover everything but the `<...>` string.
    ASSERT_GT(data.size(), original.size()) << label;
    EXPECT_TRUE(std::equal(original.begin(), original.end(), data.begin())) << label;
    EXPECT_EQ(zero, 0);
    EXPECT_EQ(data[a], '<') << label;
    EXPECT_EQ(data[b - 1], '>') << label;
    // The slot holds 16384 bytes as two hex digits each, 32768 characters, plus the two angle
    // brackets.
    EXPECT_EQ(b - a, 32770);
    EXPECT_EQ(b + c2, static_cast<std::int64_t>(data.size())) << label;
    EXPECT_EQ(prepared.signedBytes().size(), data.size() - 32770);
    // The text stops before the closing bracket because spaces may stand between the last number
    // and it. The search starts behind the original, since files signed earlier have byte ranges
    // of their own.
    const std::string rangeText =
        "/ByteRange [0 " + std::to_string(a) + " " + std::to_string(b) + " " + std::to_string(c2);
    EXPECT_NE(asText(data).find(rangeText, original.size()), std::string_view::npos) << label;

    const Bytes blob = derBlob(9000);
    const Bytes filled = prepared.filled(blob);
    // Filling may change only the hex digits. The first comparison runs up to and including the
    // opening bracket, the second starts at the closing one.
    EXPECT_TRUE(std::equal(data.begin(), data.begin() + a + 1, filled.begin()));
    EXPECT_TRUE(std::equal(data.begin() + b - 1, data.end(), filled.begin() + b - 1));
    PdfParser contents(filled, static_cast<std::size_t>(a));
    Bytes padded = blob;
    // The digits the blob does not need stay zero, so the string reads back as the 9000 bytes
    // followed by 7384 zero bytes.
    padded.resize(16384, 0);
    EXPECT_EQ(*contents.object().asString(), padded) << label;

    PdfFixtures::expectQpdfAccepts(data, label);
    PdfFixtures::expectQpdfAccepts(filled, label);
    EXPECT_EQ(PdfFixtures::qpdf("--show-npages", filled), PdfFixtures::qpdf("--show-npages", original)) << label;

    const auto fieldsAfter = qpdfFields(filled);
    EXPECT_EQ(fieldsAfter.size(), fieldsBefore.size() + 1) << label;
    EXPECT_EQ(fieldsAfter.contains(expectedName) ? fieldsAfter.at(expectedName) : "", "/Sig") << label;

    PdfReader before(original), after(filled);
    // The update must use the same kind of cross-reference section as the file it extends.
    EXPECT_EQ(after.lastSectionIsStream(), before.lastSectionIsStream()) << label;
  }
}

TEST(PdfIncremental, SignatureDictionaryBytes) {
  const Bytes original = bytesOf(PdfFixtures::onePage());
  const PreparedPdf prepared = PdfIncremental::prepare(original, request(false));
  const std::string_view update = asText(prepared.data).substr(original.size());
  const auto [zero, a, b, c] = prepared.byteRange;
  std::string range = "[0 " + std::to_string(a) + " " + std::to_string(b) + " " + std::to_string(c);
  // Spaces pad the array to 40 characters however many digits the offsets have: "[0 900 33670 400"
  // has 16 characters, so 23 spaces and the bracket follow.
  range += std::string(39 - range.size(), ' ') + "]";
  // The signature is object 5 because the base ends at 3 and the new form dictionary takes 4. Text
  // outside ASCII is expected as UTF-16BE hex behind the mark FEFF, so the two Turkish letters of
  // the name appear as 015F and 0131.
  const std::string expected =
      "5 0 obj\n<</Type /Sig /Filter /Adobe.PPKLite /SubFilter /ETSI.CAdES.detached /ByteRange " + range +
      " /Contents <" + std::string(32768, '0') + "> /M (" +
      TimeFormat::pdfDate(std::chrono::floor<std::chrono::seconds>(request().signingTime)) +
      ") /Name <FEFF00410079015F0065002000590131006C006D0061007A>"
      " /Reason <FEFF00420065006C0067006500200065006C0065006B00740072006F006E0069006B0020006F006C00610072"
      "0061006B00200069006D007A0061006C0061006E00640131>"
      " /Location <FEFF005400FC0072006B006900790065> /ContactInfo (destek@velmora.com.tr)"
      " /Prop_Build <</App <</Name /Velmora>> >> >>\nendobj\n";
  EXPECT_EQ(update.substr(0, expected.size()), expected);
  // The search for the bracket starts at /Contents because the dictionary itself opens with "<<".
  EXPECT_EQ(static_cast<std::size_t>(a), original.size() + update.find('<', update.find("/Contents")));
}

// An update needs a line end before its first object. One is added when the file ends right after
// its last marker, but none when it already ends in CR LF.
TEST(PdfIncremental, LineEndBeforeUpdate) {
  std::string withoutBreak = PdfFixtures::onePage();
  withoutBreak.pop_back();
  const Bytes bare = bytesOf(withoutBreak);
  EXPECT_EQ(asText(PdfIncremental::prepare(bare, request()).data).substr(bare.size(), 9), "\n5 0 obj\n");
  const Bytes crlf = bytesOf(withoutBreak + "\r\n");
  EXPECT_EQ(asText(PdfIncremental::prepare(crlf, request()).data).substr(crlf.size(), 8), "5 0 obj\n");
}

TEST(PdfIncremental, FieldNamesAndFormDictionary) {
  // Signature1 is taken (as a UTF-16 hex string); Signature3 too; the new field is Signature2.
  const Bytes indirect = bytesOf(PdfFixtures::classicPdf({
      "<< /Type /Catalog /Pages 2 0 R /AcroForm 4 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Annots 7 0 R >>",
      "<< /Fields [5 0 R 6 0 R 99 0 R] /SigFlags 1 >>",
      "<< /FT /Sig /T <FEFF005300690067006E006100740075007200650031> >>",
      "<< /FT /Sig /T (Signature3) >>",
      "[6 0 R]",
  }));
  // The base uses numbers 1 to 7 and already has a form, so the signature takes 8 and the widget,
  // which is also the form field, takes 9.
  const PreparedPdf prepared = PdfIncremental::prepare(indirect, request());
  const auto objects = updateObjects(prepared, indirect.size());
  EXPECT_FALSE(objects.contains(1)); // the catalog keeps its reference to the form dictionary
  const auto &form = *objects.at(4).asDict();
  // Existing entries keep their order, even 99 0 R, which points to no object; the new field goes
  // last.
  EXPECT_EQ(asText(PdfWriter::write(*form.get("Fields"))), "[5 0 R 6 0 R 99 0 R 9 0 R]");
  // The old value 1 has bit 2 added to it, giving 3.
  EXPECT_EQ(*form.get("SigFlags")->intValue(), 3);
  EXPECT_EQ(objects.at(9).asDict()->get("T")->textValue(), "Signature2");
  // The page's indirect Annots becomes a direct array with the old entries and the widget.
  EXPECT_EQ(asText(PdfWriter::write(*objects.at(3).asDict()->get("Annots"))), "[6 0 R 9 0 R]");

  // A direct form dictionary is changed inside the rewritten catalog.
  const Bytes direct = bytesOf(PdfFixtures::classicPdf({
      "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [] /DA (/Helv 0 Tf) >> >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] >>",
  }));
  // The form lies inside the catalog and needs no number, so the signature is 4 and the widget is
  // 5.
  const auto directObjects = updateObjects(PdfIncremental::prepare(direct, request(false)), direct.size());
  const auto &catalog = *directObjects.at(1).asDict();
  // Keys already present stay in place and SigFlags, which was missing, is appended.
  EXPECT_EQ(asText(PdfWriter::write(*catalog.get("AcroForm"))), "<</Fields [5 0 R] /DA (/Helv 0 Tf) /SigFlags 3 >>");
  EXPECT_EQ(directObjects.at(5).asDict()->get("T")->textValue(), "Signature1");
}

TEST(PdfIncremental, SignaturePageChoice) {
  const Bytes threePages = bytesOf(PdfFixtures::classicPdf({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R] /Count 3 /MediaBox [0 0 595 842] >>",
      "<< /Type /Page /Parent 2 0 R >>",
      "<< /Type /Page /Parent 2 0 R >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [100 100 712 892] >>",
  }));
  using Choice = SignatureAppearance::PageChoice;
  struct Case {
    Choice choice;
    std::int64_t number;
    std::int64_t page;
  };
  // The number matters only for Choice::number, as the first two rows show by giving one that
  // differs from the page chosen. Numbers below 1 fall back to the first page, object 3, and 9
  // falls back to the last, object 5.
  const Case cases[] = {{Choice::last, 1, 5},   {Choice::first, 3, 3},   {Choice::number, 2, 4},
                        {Choice::number, 0, 3}, {Choice::number, -4, 3}, {Choice::number, 9, 5}};
  for (const auto &c : cases) {
    Request r = request();
    r.appearance.page = c.choice;
    r.appearance.pageNumber = c.number;
    const auto objects = updateObjects(PdfIncremental::prepare(threePages, r), threePages.size());
    // The base ends at object 5, so the form dictionary is 6, the signature 7 and the widget 8.
    const auto &widget = *objects.at(8).asDict();
    EXPECT_EQ(widget.get("P")->asRef()->num, c.page) << c.number;
    EXPECT_TRUE(objects.contains(c.page));
    // This page's box starts at 100, 100 instead of 0, 0. The expected rectangle lies 37.029 units
    // right of the left edge at 100 and 28.219 below the top edge at 892, so ignoring the origin
    // would shift it.
    if (c.page == 5) {
      EXPECT_EQ(asText(PdfWriter::write(*widget.get("Rect"))), "[137.029 789.781 405.029 863.781]");
    }
  }
}

TEST(PdfIncremental, HandImageOnAllPages) {
  const Bytes threePages = bytesOf(PdfFixtures::classicPdf({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R] /Count 3 /Resources << /XObject << /VelElImza 9 0 R >> >> >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Contents 6 0 R >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Contents [6 0 R 7 0 R] >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Contents 8 0 R >>",
      "<< /Length 0 >>\nstream\n\nendstream",
      "<< /Length 0 >>\nstream\n\nendstream",
      "[6 0 R 7 0 R]",
  }));
  Request r = request();
  r.appearance.handSignature = true;
  r.appearance.handPage = SignatureAppearance::HandPageChoice::all;
  // An image of 2 by 1 pixels with three bytes per pixel and no soft mask.
  r.handImage = PdfStamp::HandImage{2, 1, Bytes(6, 0x80), std::nullopt};
  const PreparedPdf prepared = PdfIncremental::prepare(threePages, r);
  const auto objects = updateObjects(prepared, threePages.size());
  // image 9, save 10, drawings 11-13, new AcroForm 14, catalog 1, signature 15, widget 16, form 17, pages.
  std::set<std::int64_t> numbers;
  for (const auto &[num, obj] : objects) numbers.insert(num);
  // The page tree node 2 and the shared contents array 8 must be missing here: only the pages
  // themselves are rewritten.
  EXPECT_EQ(numbers, (std::set<std::int64_t>{1, 3, 4, 5, 9, 10, 11, 12, 13, 14, 15, 16, 17}));
  // One shared stream saves the graphics state before the page's own content, and each drawing
  // starts with Q to restore it, so the image is placed in the page's initial coordinates whatever
  // the content did to them.
  EXPECT_EQ(objects.at(10).asStream()->data, bytesOf("q\n"));
  // The width is 150 and the height follows the image's shape, 150 * 1 / 2 = 75. The left edge is
  // 595 - 150 - 36 = 409. VelElImza is already taken in the inherited resources, so the name gets
  // a 2.
  EXPECT_EQ(asText(objects.at(11).asStream()->data), "Q q 150 0 0 75 409 36 cm /VelElImza2 Do Q\n");
  EXPECT_EQ(asText(PdfWriter::write(*objects.at(3).asDict()->get("Contents"))), "[10 0 R 6 0 R 11 0 R]");
  EXPECT_EQ(asText(PdfWriter::write(*objects.at(4).asDict()->get("Contents"))), "[10 0 R 6 0 R 7 0 R 12 0 R]");
  // This page refers to an array of streams, object 8. Its entries are copied into the new array,
  // because Contents may not hold an array inside an array.
  EXPECT_EQ(asText(PdfWriter::write(*objects.at(5).asDict()->get("Contents"))), "[10 0 R 6 0 R 7 0 R 13 0 R]");
  // The page had no resources of its own. A dictionary set on the page replaces the inherited one
  // altogether, so the old entry has to be copied along with the new one.
  EXPECT_EQ(asText(PdfWriter::write(*objects.at(5).asDict()->get("Resources"))),
            "<</XObject <</VelElImza 9 0 R /VelElImza2 9 0 R >> >>");
  PdfFixtures::expectQpdfAccepts(prepared.data, "hand image");
}

TEST(PdfIncremental, HandImagePositions) {
  using Position = SignatureAppearance::HandPosition;
  // The margin is 36 units on a page of 595 by 842: the right edge gives 595 - 150 - 36 = 409 and
  // the top gives 842 - 60 - 36 = 746. The centre is (595 - 150) / 2 = 222.5 and (842 - 60) / 2 =
  // 391, without a margin.
  const std::pair<Position, const char *> cases[] = {
      {Position::bottomRight, "150 0 0 60 409 36 cm"}, {Position::bottomLeft, "150 0 0 60 36 36 cm"},
      {Position::topRight, "150 0 0 60 409 746 cm"},   {Position::topLeft, "150 0 0 60 36 746 cm"},
      {Position::center, "150 0 0 60 222.5 391 cm"},
  };
  const Bytes page = bytesOf(PdfFixtures::onePage());
  for (const auto &[position, expected] : cases) {
    Request r = request(false);
    r.appearance.handSignature = true;
    r.appearance.handPosition = position;
    r.handImage = PdfStamp::HandImage{0, 0, {}, Bytes{}}; // width 0: the default height of 60
    const auto objects = updateObjects(PdfIncremental::prepare(page, r), page.size());
    EXPECT_EQ(objects.at(4).asStream()->dict.get("Width")->intValue(), 0); // soft mask first
    // The soft mask shifts the numbers by one: mask 4, image 5, saving stream 6, drawing 7.
    EXPECT_NE(asText(objects.at(7).asStream()->data).find(expected), std::string_view::npos) << expected;
  }
}

TEST(PdfIncremental, NewObjectNumbersStayWithinWhatReadersAccept) {
  // A visible signature on a file without a form takes four numbers: the form dictionary, the
  // signature, the widget and its appearance. pdfsig reads numbers up to 33,554,431 and qpdf up to
  // 2,147,483,647; the update keeps to the 8,388,607 that ISO 32000-1 Annex C allows every reader.
  struct Case {
    const char *size;
    bool accepted;
    const char *note;
  };
  const Case cases[] = {
      {"8388604", true, "the last new object is 8,388,607"},
      {"8388605", false, "the last new object would be 8,388,608"},
      {"8388608", false, "no number left at all"},
      {"2147483648", false, "beyond 32 bits"},
      {"99999999999", false, "far beyond"},
      {"9223372036854775807", false, "the largest 64-bit integer: counting on from it overflows"},
  };
  const std::string refused = localizedFormat("core_pdf_parse_failed", {"object numbers above 8388607"});
  for (const auto &c : cases) {
    SCOPED_TRACE(std::string(c.size) + " (" + c.note + ")");
    std::string text = PdfFixtures::onePage();
    // Only the trailer grows. The table and the objects stand before it, so their offsets and
    // startxref still hold, while new numbers now start at the given size: 8388604 leads to
    // 8388604 through 8388607.
    text.replace(text.find("/Size 4 "), 8, "/Size " + std::string(c.size) + " ");
    const Bytes file = bytesOf(text);
    if (!c.accepted) {
      EXPECT_EQ(signingError([&] { PdfIncremental::prepare(file, request()); }), refused);
      continue;
    }
    const PreparedPdf prepared = PdfIncremental::prepare(file, request());
    EXPECT_TRUE(updateObjects(prepared, file.size()).contains(8388607));
    PdfFixtures::expectQpdfAccepts(prepared.data, c.size);
    const std::string report = PdfFixtures::pdfsigReport(prepared);
    EXPECT_NE(report.find("Signature is Valid."), std::string::npos) << report;
  }
}

TEST(PdfIncremental, FillingAndFailures) {
  const Bytes page = bytesOf(PdfFixtures::onePage());
  const PreparedPdf prepared = PdfIncremental::prepare(page, request());
  // A blob of exactly 16384 bytes fills the slot to the last digit, so no zero is left before the
  // closing bracket; one byte more is refused with both sizes in the message.
  const Bytes full = prepared.filled(Bytes(16384, 0xAB));
  EXPECT_EQ(asText(full).substr(prepared.byteRange[1], 4), "<ABA");
  EXPECT_EQ(asText(full).substr(prepared.byteRange[2] - 2, 2), "B>");
  EXPECT_EQ(signingError([&] { prepared.filled(Bytes(16385, 1)); }),
            localizedFormat("core_pdf_signature_too_large", {"16385", "16384"}));

  const Bytes encrypted = PdfFixtures::dataFile("qpdf-V4-aes.pdf");
  EXPECT_EQ(signingError([&] { PdfIncremental::prepare(encrypted, request()); }),
            localizedFormat("core_pdf_encrypted"));
  EXPECT_EQ(signingError([&] { PdfIncremental::prepare(bytesOf("%PDF-1.7\n"), request()); }),
            localizedFormat("core_pdf_parse_failed", {"no startxref"}));
  // The page tree is present but has no children, so the file parses and fails only when a page is
  // needed.
  const Bytes noPages = bytesOf(PdfFixtures::classicPdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Kids [] >>"}));
  EXPECT_EQ(signingError([&] { PdfIncremental::prepare(noPages, request()); }),
            localizedFormat("core_pdf_parse_failed", {"no pages"}));
}

} // namespace
