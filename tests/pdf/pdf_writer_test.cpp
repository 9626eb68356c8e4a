#include "pdf/incremental_writer.h"
#include "pdf/pdf_parser.h"
#include "pdf/pdf_writer.h"

#include "pdf_fixtures.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <limits>

namespace {

Bytes bytesOf(std::string_view text) { return Bytes(text.begin(), text.end()); }

std::string written(std::string_view syntax) {
  PdfParser parser(asBytes(syntax));
  return std::string(asText(PdfWriter::write(parser.object())));
}

// Sets TZ for the life of the guard.
class TimeZone {
public:
  explicit TimeZone(const char *zone) {
    if (const char *old = std::getenv("TZ")) old_ = old;
    setenv("TZ", zone, 1);
    tzset();
  }
  ~TimeZone() {
    old_ ? setenv("TZ", old_->c_str(), 1) : unsetenv("TZ");
    tzset();
  }

private:
  std::optional<std::string> old_;
};

TEST(PdfWriter, Objects) {
  struct Case {
    const char *syntax;
    const char *bytes;
  };
  const Case cases[] = {
      {"<< /A [1 2.5 (x)] /B null >>", "<</A [1 2.5 (x)] /B null >>"},
      {"[]", "[]"},
      {"<<>>", "<<>>"},
      {"[true false -3 12 0 R]", "[true false -3 12 0 R]"},
      {"(a\\(b\\)\\\\)", "(a\\(b\\)\\\\)"},
      {"(\\n)", "<0A>"},
      {"<FEFF0041>", "<FEFF0041>"},
      {"/Adobe.PPKLite", "/Adobe.PPKLite"},
      {"/A#20B", "/A#20B"},
      {"/a#23b", "/a#23b"},
      {"/#E9", "/#E9"},
      {"/x#2F#28#5B", "/x#2F#28#5B"},
  };
  for (const auto &c : cases) EXPECT_EQ(written(c.syntax), c.bytes) << c.syntax;
  EXPECT_EQ(PdfWriter::name("\xC4\xB0"), "/#C4#B0"); // U+0130 above U+00FF: its UTF-8 bytes
  EXPECT_EQ(PdfWriter::name("\xC3\xA9"), "/#E9");
  EXPECT_EQ(asText(PdfWriter::write(PdfStream{{}, bytesOf("x")})), "null");
}

TEST(PdfWriter, NumberFormat) {
  const std::pair<double, std::string> cases[] = {
      {268, "268"},
      {0.0, "0"},
      {-0.0, "0"},
      {-2.0, "-2"},
      {150.0, "150"},
      {12.5, "12.5"},
      {1.0 / 3, "0.333"},
      {2.9999, "3"},
      {36.1254, "36.125"},
      {-0.0004, "0"},
      {0.5, "0.5"},
      {65.52, "65.52"},
      {1e12, "1000000000000"},
      {1e20, "100000000000000000000"},
      {-std::numeric_limits<double>::infinity(), "0"},
      {-17.3604, "-17.36"},
  };
  for (const auto &[value, text] : cases) EXPECT_EQ(PdfStamp::n(value), text) << value;
}

TEST(PdfWriter, StreamObjects) {
  const Bytes plain = PdfWriter::streamObject(PdfDict{{"Length", 99}, {"A", 1}}, asBytes("abc"));
  EXPECT_EQ(asText(plain), "<</Length 3 /A 1 >>\nstream\nabc\nendstream");

  const Bytes compressed = PdfWriter::flateObject(PdfDict{{"Type", PdfObject::name("XObject")}}, asBytes("q Q"));
  EXPECT_EQ(asText(compressed).substr(0, 40), "<</Type /XObject /Filter /FlateDecode /L");
}

TEST(PdfIncremental, PdfDate) {
  const auto date =
      std::chrono::sys_days{std::chrono::year{2025} / 1 / 15} + std::chrono::hours{7} + std::chrono::minutes{30};
  const std::pair<const char *, const char *> cases[] = {
      {"UTC0", "D:20250115073000+00'00'"},
      {"<+03>-3", "D:20250115103000+03'00'"},
      {"EST5", "D:20250115023000-05'00'"},
      {"<+0530>-5:30", "D:20250115130000+05'30'"},
  };
  for (const auto &[zone, text] : cases) {
    TimeZone guard(zone);
    EXPECT_EQ(PdfIncremental::pdfDate(date), text) << zone;
  }
}

TEST(PdfUpdate, RunsAndReplacement) {
  EXPECT_EQ(PdfUpdate::runs({7, 8, 9, 12}), (std::vector<PdfUpdate::Run>{{7, 3}, {12, 1}}));
  EXPECT_TRUE(PdfUpdate::runs({}).empty());
  EXPECT_EQ(PdfUpdate::headerLength(true, {12, 0}), std::string("\n12 0 obj\n").size());

  const Bytes file = bytesOf(PdfFixtures::onePage());
  PdfReader reader(file);
  PdfUpdate update(reader);
  update.add({3, 0}, bytesOf("(first)"));
  update.add({4, 0}, bytesOf("(other)"));
  update.add({3, 0}, bytesOf("(second)"));
  ASSERT_EQ(update.objects.size(), 2u);
  EXPECT_EQ(update.objects[1].second, bytesOf("(second)"));
}

TEST(PdfUpdate, ClassicTableAfterFileWithoutLineBreak) {
  std::string base = PdfFixtures::onePage();
  base.pop_back(); // ends in `%%EOF` without a line break
  const Bytes baseBytes = bytesOf(base);
  PdfReader reader(baseBytes);
  PdfUpdate update(reader);
  const std::int64_t added = update.nextNumber++;
  update.add({added, 0}, bytesOf("(added)"));
  update.add({3, 0}, bytesOf("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 300] >>"));
  update.writeFirst.insert(3);
  const auto finished = update.finish(baseBytes);
  EXPECT_EQ(finished.bytes[0], '\n');
  EXPECT_EQ(finished.firstOffset, base.size() + 1);
  EXPECT_EQ(asText(finished.bytes).substr(1, 8), "3 0 obj\n"); // written first
  EXPECT_NE(asText(finished.bytes).find("xref\n3 2\n"), std::string::npos);

  Bytes combined = baseBytes;
  combined.insert(combined.end(), finished.bytes.begin(), finished.bytes.end());
  PdfFixtures::expectQpdfAccepts(combined, "update");
  PdfReader updated(combined);
  EXPECT_FALSE(updated.lastSectionIsStream());
  EXPECT_EQ(updated.object(added).textValue(), "added");
  EXPECT_EQ(updated.pages().at(0).mediaBox[2], 300);
  EXPECT_EQ(*updated.trailer().get("Size")->intValue(), added + 1);
}

TEST(PdfUpdate, CrossReferenceStreamAfterStreamFile) {
  const Bytes base = PdfFixtures::dataFile("qpdf-c-object-streams.pdf");
  PdfReader reader(base);
  ASSERT_TRUE(reader.lastSectionIsStream());
  PdfUpdate update(reader);
  const std::int64_t added = update.nextNumber++;
  update.add({added, 0}, bytesOf("(added)"));
  const auto finished = update.finish(base);
  Bytes combined = base;
  combined.insert(combined.end(), finished.bytes.begin(), finished.bytes.end());
  PdfFixtures::expectQpdfAccepts(combined, "update");

  PdfReader updated(combined);
  EXPECT_TRUE(updated.lastSectionIsStream());
  EXPECT_EQ(updated.object(added).textValue(), "added");
  // The stream lists itself, takes the number after the added object, and uses 4-byte offsets.
  const PdfObject xref = updated.parseIndirect(updated.startxref()).second;
  const auto &dict = xref.asStream()->dict;
  EXPECT_EQ(*dict.get("Size")->intValue(), added + 2);
  EXPECT_EQ(asText(PdfWriter::write(*dict.get("W"))), "[1 4 2]");
  EXPECT_EQ(asText(PdfWriter::write(*dict.get("Index"))), "[" + std::to_string(added) + " 2]");
  EXPECT_EQ(updated.pages().size(), 30u);
}

} // namespace
