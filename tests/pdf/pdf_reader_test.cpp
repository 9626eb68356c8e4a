/*
 * Tests PdfReader from the cross-reference sections up to the page list, and Flate on its own at
 * the end. The corpus tests read real files and compare page counts with qpdf, or decoded data
 * with a plain twin. The others build small files in memory, where one offset, length, box or
 * reference is set to hit a single rule. Damage that the reader can get around must still give the
 * right object, and the rest must end in a PdfSyntaxError whose text is compared.
 */
#include "pdf/flate.h"
#include "pdf/pdf_parser.h"
#include "pdf/pdf_reader.h"

#include "pdf_fixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

namespace {

using PdfFixtures::classicPdf;
using PdfFixtures::dataFile;

Bytes bytesOf(std::string_view text) { return Bytes(text.begin(), text.end()); }

// Asks for the pages too, since a file can open without trouble and still have a broken page tree.
// Only PdfSyntaxError is turned into text; another exception would fail the test.
std::string openError(const Bytes &file) {
  try {
    PdfReader reader(file);
    reader.pages();
  } catch (const PdfSyntaxError &error) {
    return error.what();
  }
  return "(no error)";
}

// Appends an incremental update: the objects with their numbers, a classic table and a trailer.
std::string withUpdate(const std::string &base, const std::map<int, std::string> &objects, const std::string &trailer,
                       const std::string &freeEntries = "") {
  std::string out = base;
  std::string table = "xref\n";
  for (const auto &[num, body] : objects) {
    // A classic table row is exactly 20 bytes: ten digits, a space, five digits, a space, `n` and
    // CR LF. The 21st byte is for the terminating zero.
    char entry[21];
    // The offset must be taken before the object is appended: out.size() is then the position
    // where `num 0 obj` will begin.
    std::snprintf(entry, sizeof entry, "%010zu 00000 n\r\n", out.size());
    table += std::to_string(num) + " 1\n" + entry;
    out += std::to_string(num) + " 0 obj\n" + body + "\nendobj\n";
  }
  const std::size_t xref = out.size();
  // /Prev gets the start of the newest section in base, so a result can be passed in again as base
  // to stack a further update.
  const std::size_t prev = PdfReader::findStartxref(asBytes(base));
  out += table + freeEntries + "trailer\n<< " + trailer + " /Prev " + std::to_string(prev) + " >>\nstartxref\n" +
         std::to_string(xref) + "\n%%EOF\n";
  return out;
}

// A file whose newest section is an unfiltered cross-reference stream with the given rows.
std::string xrefStreamPdf(const std::string &w, const std::string &index, const Bytes &rows) {
  // The first line is 9 bytes long with its line feed, so object 1 begins at offset 9. Rows that
  // are meant to find the catalog must carry that number.
  std::string out = "%PDF-1.7\n1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n";
  const std::size_t xref = out.size();
  out += "9 0 obj\n<< /Type /XRef /Size 3 /W " + w + index + " /Root 1 0 R /Length " + std::to_string(rows.size()) +
         " >>\nstream\n" + std::string(rows.begin(), rows.end()) + "\nendstream\nendobj\nstartxref\n" +
         std::to_string(xref) + "\n%%EOF\n";
  return out;
}

// The outcome is either a page count or an error message, both held as text, so one map can list
// either kind of difference.
TEST(PdfReaderCorpus, PageCountsMatchQpdf) {
  // Files where this reader knowingly differs from qpdf, which rebuilds broken files from scratch.
  const std::map<std::string, std::string> differs = {
      // The page tree refers to itself; the cycle ends quietly after the one real page.
      {"pyhanko-circular-page-tree.pdf", "1"},
      // The newest /Prev points to itself, so the older sections with the pages are never read.
      {"qpdf-append-xref-loop.pdf", "0"},
      {"pyhanko-page-tree-direct-kid.pdf", "page tree node is not a reference"},
      {"qpdf-tiff-predictor.pdf", "unsupported predictor 2"},
      {"dss-pdf-signed-corrupted.pdf", "no object at 150689"}, // startxref points past the shortened file
  };
  int files = 0;
  for (const auto &entry : std::filesystem::directory_iterator(PDF_TEST_DATA)) {
    if (entry.path().extension() != ".pdf") continue;
    ++files;
    const std::string name = entry.path().filename().string();
    const Bytes file = dataFile(name);
    std::string outcome;
    try {
      PdfReader reader(file);
      outcome = std::to_string(reader.pages().size());
    } catch (const PdfSyntaxError &error) {
      outcome = error.what();
    }
    // Listed files are checked against the table alone and never reach qpdf, whose answer would
    // not match.
    if (const auto known = differs.find(name); known != differs.end()) {
      EXPECT_EQ(outcome, known->second) << name;
      continue;
    }
    std::string expected;
    const int status = PdfFixtures::run("qpdf --show-npages '" + entry.path().string() + "' 2>/dev/null", &expected);
    ASSERT_TRUE(status == 0 || status == 3) << name; // 3: qpdf repaired the file with warnings
    // Removes the line feed qpdf prints after the number. With empty output the search gives npos,
    // npos + 1 wraps to 0, and the erase has nothing to do.
    expected.erase(expected.find_last_not_of("\n") + 1);
    EXPECT_EQ(outcome, expected) << name;
  }
  // Without a lower bound, an empty data directory would let the loop pass without having checked
  // a file.
  EXPECT_GE(files, 30);
}

TEST(PdfReaderCorpus, ObjectStreamsOverriddenByLaterUpdate) {
  const Bytes file = dataFile("qpdf-override-compressed-object.pdf");
  PdfReader reader(file);
  // The update replaces objects 8 and 9, while 7 and 10 keep their old text: overriding works by
  // object number, not by whole object stream.
  const std::map<int, std::string> expected = {{7, "orig-1"}, {8, "override-2"}, {9, "override-3"}, {10, "orig-4"}};
  for (const auto &[num, text] : expected) EXPECT_EQ(reader.object(num).textValue(), text) << num;
  EXPECT_TRUE(reader.lastSectionIsStream());
}

TEST(PdfReaderCorpus, PngPredictorsMatchDecodedImages) {
  const Bytes predicted = dataFile("qpdf-png-filters.pdf");
  const Bytes plain = dataFile("qpdf-png-filters-decoded.pdf");
  // Gathers the decoded images in sorted order, so that the two files may number their objects
  // differently and still compare equal.
  const auto images = [](PdfReader &reader) {
    std::vector<Bytes> out;
    for (const auto &[num, entry] : reader.entries()) {
      const PdfObject obj = reader.object(num);
      const auto *stream = obj.asStream();
      const auto *subtype = stream ? stream->dict.get("Subtype") : nullptr;
      if (subtype && subtype->isName("Image")) out.push_back(reader.decode(stream->dict, stream->data));
    }
    std::sort(out.begin(), out.end());
    return out;
  };
  PdfReader predictedReader(predicted), plainReader(plain);
  const auto decoded = images(predictedReader);
  // A fixed count keeps the comparison below from passing on two empty lists.
  EXPECT_EQ(decoded.size(), 12u);
  EXPECT_EQ(decoded, images(plainReader));
}

TEST(PdfReaderCorpus, NewestStartxrefWins) {
  const Bytes file = dataFile("safedocs-Dual-startxref.pdf");
  PdfReader reader(file);
  const auto pages = reader.pages();
  ASSERT_EQ(pages.size(), 1u);
  // The page count cannot tell which section was used, so the check looks at the page's own text.
  const PdfObject contents = reader.resolve(*pages[0].dict.get("Contents"));
  const Bytes data = reader.decode(contents.asStream()->dict, contents.asStream()->data);
  EXPECT_NE(asText(data).find("Second startxref"), std::string_view::npos);
}

TEST(PdfReader, StartxrefOnlyInLast64KiB) {
  // The searched tail is 65536 bytes. A comment of 70000 bytes after the file pushes its startxref
  // out of reach, while one of 60000 leaves it inside.
  const std::string base = PdfFixtures::onePage();
  EXPECT_EQ(openError(bytesOf(base + "%" + std::string(70000, 'x') + "\n")), "no startxref");
  EXPECT_EQ(openError(bytesOf(base + "%" + std::string(60000, 'x') + "\n")), "(no error)");
}

TEST(PdfReader, UpdateChainNewestWinsAndLoopsEnd) {
  const std::string base = PdfFixtures::onePage();
  // The update adds object 4 and frees object 3, the only page. Size 5 and the highest number in
  // use plus one, 4 + 1, agree on the next number.
  const std::string updated =
      withUpdate(base, {{4, "(new info)"}}, "/Size 5 /Root 1 0 R /Info 4 0 R", "3 1\n0000000000 00001 f\r\n");
  PdfReader reader(bytesOf(updated));
  EXPECT_EQ(*reader.trailer().get("Size")->intValue(), 5);
  EXPECT_EQ(reader.trailer().get("Info")->asRef()->num, 4);
  EXPECT_TRUE(reader.object(3).isNull()); // freed by the update
  EXPECT_EQ(reader.nextObjectNumber(), 5);

  // A /Prev that points back at the newest section ends the walk without an error.
  std::string looped = updated;
  const auto prev = looped.rfind("/Prev ");
  const std::string self = std::to_string(PdfReader::findStartxref(asBytes(updated)));
  // `/Prev ` is six characters long, so the digits start at prev + 6 and run to the next space. A
  // change in their length does no harm: the section they belong to starts before them, and its
  // offset stays the same.
  looped.replace(prev + 6, looped.find(' ', prev + 6) - prev - 6, self);
  const Bytes loopedBytes = bytesOf(looped);
  PdfReader loopedReader(loopedBytes);
  // Only objects 3 and 4 of the newest section are known; the entries of base are never reached.
  EXPECT_EQ(loopedReader.entries().size(), 2u);
}

TEST(PdfReader, XrefStreamRows) {
  // W [1 2 1] without Index covers 0 .. Size-1; rows: free, object 1 at offset 9, compressed in 5.
  const Bytes rows{0, 0, 0, 0, 1, 0, 9, 0, 2, 0, 5, 3};
  const Bytes file = bytesOf(xrefStreamPdf("[1 2 1]", "", rows));
  PdfReader reader(file);
  EXPECT_TRUE(reader.lastSectionIsStream());
  EXPECT_TRUE(std::holds_alternative<PdfReader::Free>(reader.entries().at(0)));
  // The second row is 1, 0 9, 0: type 1, the two-byte big-endian offset 9, generation 0. The
  // third, 2, 0 5, 3, puts object 2 in object stream 5.
  EXPECT_EQ(std::get<PdfReader::Offset>(reader.entries().at(1)).offset, 9);
  EXPECT_EQ(std::get<PdfReader::Compressed>(reader.entries().at(2)).stream, 5);
  EXPECT_EQ(reader.object(1).asDict()->get("Type")->asName()->c_str(), std::string("Catalog"));

  // W [0 2 0]: every row is in use with generation 0; Index pairs share one row counter.
  const Bytes short_{0, 9, 0, 7};
  // Each row is now two bytes. The pair `1 1` takes the first one for object 1, offset 9, and `7
  // 1` goes on with the second for object 7.
  PdfReader implied(bytesOf(xrefStreamPdf("[0 2 0]", " /Index [1 1 7 1]", short_)));
  EXPECT_EQ(std::get<PdfReader::Offset>(implied.entries().at(1)).offset, 9);
  EXPECT_EQ(std::get<PdfReader::Offset>(implied.entries().at(7)).gen, 0);

  // /W needs three widths, and a field of 9 bytes would not fit a 64-bit number.
  EXPECT_EQ(openError(bytesOf(xrefStreamPdf("[1 2]", "", rows))), "bad /W");
  EXPECT_EQ(openError(bytesOf(xrefStreamPdf("[1 9 1]", "", rows))), "bad /W");
}

TEST(PdfReader, NextObjectNumber) {
  // The larger of Size and the highest number in use plus one; at the largest 64-bit number it stays
  // there instead of overflowing.
  const Bytes row{1, 0, 9, 0};
  // Numbers 1 and -5 would give 2 and -4, so Size 3 wins over them; number 7 gives 8.
  // 9223372036854775806 is the last one that can still be raised by one.
  const std::pair<const char *, std::int64_t> cases[] = {
      {" /Index [7 1]", 8},
      {" /Index [1 1]", 3}, // Size 3
      {" /Index [-5 1]", 3},
      {" /Index [9223372036854775806 1]", 9223372036854775807},
      {" /Index [9223372036854775807 1]", 9223372036854775807},
  };
  for (const auto &[index, next] : cases) {
    const Bytes file = bytesOf(xrefStreamPdf("[1 2 1]", index, row));
    EXPECT_EQ(PdfReader(file).nextObjectNumber(), next) << index;
  }
}

TEST(PdfReader, WrongOffsetsAreFoundByScan) {
  // The cross-reference data of these files is wrong on purpose. An object that could not be found
  // would show up as null, so each entry in use is loaded and checked.
  for (const char *name : {"qpdf-bad34.pdf", "qpdf-bad-xref-entry.pdf"}) {
    const Bytes file = dataFile(name);
    PdfReader reader(file);
    for (const auto &[num, entry] : reader.entries()) {
      if (std::holds_alternative<PdfReader::Offset>(entry)) {
        EXPECT_FALSE(reader.object(num).isNull()) << name << " " << num;
      }
    }
  }
  // The last definition wins, and `112 0 obj` is never taken for object 12.
  const std::string base = PdfFixtures::onePage();
  // Near misses follow the wanted definition: `x112`, `012`, `12 00` and a double space. As the
  // last match wins, accepting any one of them would move the result past `(new)`.
  const std::string text = "112 0 obj 1 endobj 12 0 obj (old) endobj 12 0 obj (new) endobj x112 0 obj 012 0 obj 12 00 "
                           "obj 12  0 obj 5 -1 obj";
  const Bytes scanned = bytesOf(base + text);
  PdfReader reader(scanned);
  EXPECT_EQ(reader.scan(12, 0), base.size() + text.find("12 0 obj (new)"));
  // The generation has to match as well; object 12 exists only with generation 0.
  EXPECT_FALSE(reader.scan(12, 1));
  EXPECT_EQ(reader.scan(5, -1), base.size() + text.find("5 -1 obj"));
}

TEST(PdfReader, StreamLengthRecovery) {
  const std::string data = "BT (x) Tj ET";
  // These are 12 bytes, the value that object 5 holds for the indirect length. The other lengths
  // are too large, too small or absent, yet the same 12 bytes must come back, without the line end
  // that may stand before `endstream`.
  const std::map<std::string, std::string> streams = {
      {"indirect", "<< /Length 5 0 R >>\nstream\r\n" + data + "\r\nendstream"},
      {"too long", "<< /Length 99 >>\nstream\n" + data + "\nendstream"},
      {"too short", "<< /Length 3 >>\nstream\n" + data + "\r\nendstream"},
      {"missing", "<< >>\nstream\n" + data + "endstream"},
  };
  for (const auto &[label, body] : streams) {
    const Bytes file = bytesOf(classicPdf({"<< /Type /Catalog >>", "null", "null", body, "12"}));
    PdfReader reader(file);
    EXPECT_EQ(reader.object(4).asStream()->data, bytesOf(data)) << label;
  }
}

TEST(PdfReader, ReferenceCyclesAndChains) {
  // Objects 1 and 2 refer to each other. Loading object 1 leaves the reference inside it as it is,
  // so the cycle is not followed.
  const Bytes cyclic = bytesOf(classicPdf({"<< /Type /Catalog /Me 2 0 R >>", "<< /Other 1 0 R >>"}));
  PdfReader cycleReader(cyclic);
  EXPECT_TRUE(cycleReader.object(1).asDict()->get("Me")->asRef());

  // Object i refers to object i+1; the last one is a direct integer.
  const auto chain = [](int length) {
    // The length counts references: chain(30) puts them in objects 2 to 31 and the integer in
    // object 32. chain(31) needs a 32nd lookup and goes over the limit.
    std::vector<std::string> bodies{"<< /Type /Catalog >>"};
    for (int i = 2; i <= length + 1; ++i) bodies.push_back(std::to_string(i + 1) + " 0 R");
    bodies.push_back("42");
    return bytesOf(classicPdf(bodies));
  };
  const Bytes ok = chain(30), tooLong = chain(31);
  PdfReader okReader(ok), longReader(tooLong);
  EXPECT_EQ(*okReader.resolve(PdfRef{2, 0}).intValue(), 42); // 31 lookups
  EXPECT_THROW(longReader.resolve(PdfRef{2, 0}), PdfSyntaxError);
  try {
    longReader.resolve(PdfRef{2, 0});
  } catch (const PdfSyntaxError &error) {
    EXPECT_STREQ(error.what(), "reference loop");
  }
}

TEST(PdfReader, Filters) {
  // The same compressed bytes serve each case; what changes is the dictionary that says how to
  // decode them.
  const Bytes compressed = Flate::deflate(asBytes("hello"));
  const auto decode = [&](const std::string &filter) -> std::string {
    const Bytes file = bytesOf(classicPdf({"<< /Type /Catalog >>"}));
    PdfReader reader(file);
    PdfParser parser(asBytes(filter));
    try {
      return std::string(asText(reader.decode(*parser.object().asDict(), compressed)));
    } catch (const PdfSyntaxError &error) {
      return error.what();
    }
  };
  EXPECT_EQ(decode("<< /Filter /FlateDecode >>"), "hello");
  // `/Fl` is the short form of FlateDecode. With an array of filters the parameters are an array
  // too, matched by position, and predictor 1 means that nothing was predicted.
  EXPECT_EQ(decode("<< /Filter [/Fl] /DecodeParms [<< /Predictor 1 >>] >>"), "hello");
  EXPECT_EQ(decode("<< /Filter [/FlateDecode /ASCII85Decode] >>"), "unsupported filter ASCII85Decode");
  EXPECT_EQ(decode("<< /Filter /DCTDecode >>"), "unsupported filter DCTDecode");
}

TEST(PdfReader, Predictors) {
  struct Case {
    const char *label;
    const char *parms;
    Bytes input;
    std::variant<Bytes, std::string> expected;
  };
  // With predictor 12 or 15 the first byte of each row names its filter, so a file may mix them.
  // In the average case the second row is 2 + (0 + 4) / 2 = 4, then 2 + (4 + 8) / 2 = 8. Sums are
  // kept to eight bits: 200 + 100 = 300 becomes 44. With 3 colors the left neighbour is three
  // bytes back, so 1 2 3 is followed by 2 3 4.
  const Case cases[] = {
      {"no predictor", "<< >>", {9, 8}, Bytes{9, 8}},
      {"sub", "<< /Predictor 12 /Columns 3 >>", {1, 1, 1, 1}, Bytes{1, 2, 3}},
      {"up", "<< /Predictor 12 /Columns 2 >>", {0, 5, 6, 2, 1, 1}, Bytes{5, 6, 6, 7}},
      {"average", "<< /Predictor 12 /Columns 2 >>", {0, 4, 8, 3, 2, 2}, Bytes{4, 8, 4, 8}},
      {"paeth", "<< /Predictor 15 /Columns 2 >>", {0, 10, 20, 4, 1, 1}, Bytes{10, 20, 11, 21}},
      {"wraps", "<< /Predictor 12 /Columns 2 >>", {1, 200, 100}, Bytes{200, 44}},
      {"3 bytes per pixel", "<< /Predictor 12 /Columns 2 /Colors 3 >>", {1, 1, 2, 3, 1, 1, 1}, Bytes{1, 2, 3, 2, 3, 4}},
      {"partial row dropped", "<< /Predictor 12 /Columns 2 >>", {0, 1, 2, 0, 3}, Bytes{1, 2}},
      {"bad row filter", "<< /Predictor 12 /Columns 2 >>", {5, 1, 2}, std::string("bad PNG row filter")},
      {"tiff", "<< /Predictor 2 >>", {1}, std::string("unsupported predictor 2")},
      {"zero columns", "<< /Predictor 12 /Columns 0 >>", {1}, std::string("bad predictor parameters")},
      {"huge row",
       "<< /Predictor 12 /Columns 9223372036854775807 /Colors 4 >>",
       {1},
       std::string("bad predictor parameters")},
  };
  for (const auto &c : cases) {
    PdfParser parser(asBytes(c.parms));
    const PdfObject parms = parser.object();
    // Output and error message share one type, so a case that should fail but returns bytes is
    // reported as a plain mismatch.
    std::variant<Bytes, std::string> got;
    try {
      got = PdfReader::unpredict(c.input, *parms.asDict());
    } catch (const PdfSyntaxError &error) {
      got = std::string(error.what());
    }
    EXPECT_EQ(got, c.expected) << c.label;
  }
}

// Object 3 has no box and takes the parent's, whose corners come out sorted as 0 0 612 792. Object
// 4 counts as a page although it has neither /Type nor /Kids. Object 5 leads back to object 3
// through an indirect array and adds no page, so its box of three numbers never shows.
TEST(PdfReader, PageTree) {
  // Kids that include the parent itself; a kid without /Type and /Kids; inherited and reversed boxes.
  const Bytes file = bytesOf(classicPdf({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R 2 0 R 4 0 R 5 0 R] /MediaBox [612 792 0 0] /Resources << /R 1 >> >>",
      "<< /Type /Page >>",
      "<< /Parent 2 0 R /MediaBox [0 0 100 200] /Resources 6 0 R >>",
      "<< /Type /Pages /Kids 7 0 R /MediaBox [0 0 1] >>",
      "<< >>",
      "[3 0 R]",
  }));
  PdfReader reader(file);
  const auto pages = reader.pages();
  ASSERT_EQ(pages.size(), 2u); // page 3 shows up once: the second visit is a cycle
  EXPECT_EQ(pages[0].ref, (PdfRef{3, 0}));
  EXPECT_EQ(pages[0].mediaBox, (std::array<double, 4>{0, 0, 612, 792}));
  // Resources are handed over as they were found: the inherited dictionary itself for the first
  // page, the unresolved reference for the second.
  EXPECT_TRUE(pages[0].resources->asDict());
  EXPECT_EQ(pages[1].ref, (PdfRef{4, 0}));
  EXPECT_EQ(pages[1].mediaBox, (std::array<double, 4>{0, 0, 100, 200}));
  EXPECT_TRUE(pages[1].resources->asRef());

  const Bytes noBox = bytesOf(classicPdf({"<< /Pages 2 0 R >>", "<< /Type /Page >>"}));
  PdfReader noBoxReader(noBox);
  // With no box anywhere, the page is taken as 612 x 792 points, US Letter. The tree's root may
  // also be a page itself.
  EXPECT_EQ(noBoxReader.pages().at(0).mediaBox, (std::array<double, 4>{0, 0, 612, 792}));

  EXPECT_EQ(openError(bytesOf(classicPdf({"<< /Pages << /Type /Page >> >>"}))), "page tree node is not a reference");
  EXPECT_EQ(openError(bytesOf(classicPdf({"<< /Type /Catalog >>"}))), "no page tree");
  EXPECT_EQ(openError(bytesOf(classicPdf({"<< >>"}, "/Info 1 0 R"))), "no /Root");
}

TEST(PdfReader, VisibleBoxAndRotation) {
  // What the tree gives (`/Rotate 90 /CropBox [10 10 300 400]`) and what the page adds or overrides.
  using Box = std::array<double, 4>;
  struct Case {
    const char *page;
    int rotate;
    Box visible;
  };
  // Rotation is brought into 0 to 270: -90 + 360 = 270 and 540 - 360 = 180. The box 400 500 -100 0
  // is first sorted to -100 0 400 500 and then cut to the media box, 320 wide. The one that starts
  // at x 400 has no part inside it.
  const Case cases[] = {
      {"", 90, {10, 10, 300, 400}},
      {"/Rotate 0", 0, {10, 10, 300, 400}},
      {"/Rotate -90", 270, {10, 10, 300, 400}},
      {"/Rotate 540", 180, {10, 10, 300, 400}},
      {"/Rotate 45", 0, {10, 10, 300, 400}}, // not a right angle: shown unrotated
      {"/Rotate 8 0 R", 270, {10, 10, 300, 400}},
      {"/Rotate 9 0 R", 90, {10, 10, 300, 400}},           // unreadable (a loop): the tree's
      {"/CropBox [400 500 -100 0]", 90, {0, 0, 320, 500}}, // clipped to the media box
      {"/CropBox [400 0 500 100]", 90, {0, 0, 320, 500}},  // outside it: the media box
      {"/CropBox [1 2 3]", 90, {10, 10, 300, 400}},        // not a rectangle: the tree's
  };
  for (const auto &c : cases) {
    // Objects 4 to 7 only fill up the numbering, so that -90 becomes object 8 and the reference to
    // itself object 9.
    const Bytes file = bytesOf(classicPdf({
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 /Rotate 90 /CropBox [10 10 300 400] >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 320 500] " + std::string(c.page) + " >>",
        "<< >>",
        "<< >>",
        "<< >>",
        "<< >>",
        "-90",
        "9 0 R",
    }));
    PdfReader reader(file);
    const auto page = reader.pages().at(0);
    EXPECT_EQ(page.rotate, c.rotate) << c.page;
    EXPECT_EQ(page.visibleBox(), c.visible) << c.page;
  }
}

TEST(Flate, RecoveryRules) {
  std::string text;
  // 10007 is prime, so the 5000 numbers are all different and the text does not collapse into a
  // few repeats. The largest product, 4999 * 7919, is about 39.6 million and fits an int.
  for (int i = 0; i < 5000; ++i) text += std::to_string(i * 7919 % 10007);
  Bytes zlib = Flate::deflate(asBytes(text));
  EXPECT_EQ(zlib[0], 0x78);
  EXPECT_EQ(Flate::inflate(zlib), bytesOf(text));

  zlib.back() ^= 0xFF; // wrong Adler-32 is not checked
  EXPECT_EQ(Flate::inflate(zlib), bytesOf(text));

  const Bytes raw = Flate::process(asBytes(text + "xyz0123456789"), Flate::Direction::encode);
  EXPECT_EQ(Flate::inflate(raw), bytesOf(text + "xyz0123456789")); // no zlib header at all

  // Half of a stream must give the part that could be decoded, not an error. The upper bound is
  // the full length: the text plus the 13 characters of `xyz0123456789`.
  const Bytes truncated(raw.begin(), raw.begin() + raw.size() / 2);
  const Bytes partial = Flate::inflate(truncated);
  EXPECT_FALSE(partial.empty());
  EXPECT_LT(partial.size(), text.size() + 13);

  // The first byte announces a block of the reserved type 3, so nothing can be decoded and the
  // call throws. Empty input is no error and gives empty output.
  EXPECT_THROW(Flate::inflate(bytesOf("\xff\xff\xff garbage")), PdfSyntaxError);
  EXPECT_TRUE(Flate::inflate({}).empty());
}

} // namespace
