/*
 * Builds incremental PDF updates with PdfUpdate and checks them by reading the result back. A test
 * opens a base file with PdfReader, takes numbers from nextNumber, passes objects to add and calls
 * finish, which returns only the bytes to append. joined puts these behind the base, and qpdf and
 * a second PdfReader then read the whole file. The base decides the form of the new
 * cross-reference section: a table follows a table, a stream follows a stream.
 */
#include "pdf/incremental_writer.h"
#include "pdf/pdf_writer.h"

#include "pdf_fixtures.h"

#include <gtest/gtest.h>

namespace {

Bytes bytesOf(std::string_view text) { return Bytes(text.begin(), text.end()); }

Bytes joined(const Bytes &base, const PdfUpdate::Finished &finished) {
  Bytes combined = base;
  combined.insert(combined.end(), finished.bytes.begin(), finished.bytes.end());
  return combined;
}

TEST(PdfUpdate, RunsAndReplacement) {
  // A run is a first number and a count: 7, 8 and 9 make {7, 3}, and the gap before 12 starts a
  // new run, {12, 1}.
  EXPECT_EQ(PdfUpdate::runs({7, 8, 9, 12}), (std::vector<PdfUpdate::Run>{{7, 3}, {12, 1}}));
  EXPECT_TRUE(PdfUpdate::runs({}).empty());

  const Bytes file = bytesOf(PdfFixtures::onePage());
  PdfReader reader(file);
  PdfUpdate update(reader);
  update.add({3, 0}, bytesOf("(first)"));
  update.add({4, 0}, bytesOf("(other)"));
  update.add({3, 0}, bytesOf("(second)"));
  ASSERT_EQ(update.objects.size(), 2u);
  // Adding 3 0 again drops its first entry and puts the new one last, behind 4 0, so the
  // replacement is found at index 1.
  EXPECT_EQ(update.objects[1].second, bytesOf("(second)"));
}

TEST(PdfUpdate, ClassicTableAfterFileWithoutLineBreak) {
  std::string base = PdfFixtures::onePage();
  base.pop_back(); // ends in `%%EOF` without a line break
  const Bytes baseBytes = bytesOf(base);
  PdfReader reader(baseBytes);
  PdfUpdate update(reader);
  // The base uses numbers 1 to 3, so this takes 4. Together with the replaced object 3 it forms
  // one run, which the table below lists as "3 2": two entries starting at 3.
  const std::int64_t added = update.nextNumber++;
  update.add({added, 0}, bytesOf("(added)"));
  update.add({3, 0}, bytesOf("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 300] >>"));
  // Object 3 is added after object 4; this entry makes finish write it ahead of the others all the
  // same.
  update.writeFirst.insert(3);
  const auto finished = update.finish(baseBytes);
  EXPECT_EQ(finished.bytes[0], '\n');
  ASSERT_EQ(finished.objects.size(), 2u);
  EXPECT_EQ(finished.objects[0].ref, (PdfRef{3, 0})); // written first, after the line break
  EXPECT_EQ(finished.objects[0].offset, static_cast<std::int64_t>(base.size() + 1));
  EXPECT_NE(asText(finished.bytes).find("xref\n3 2\n"), std::string::npos);

  const Bytes combined = joined(baseBytes, finished);
  // Each reported offset is where the object's header and body really are.
  for (const auto &[ref, offset, bodyOffset] : finished.objects) {
    const auto header = std::to_string(ref.num) + " 0 obj\n";
    EXPECT_EQ(asText(combined).substr(static_cast<std::size_t>(offset), header.size()), header);
    // The header "3 0 obj" with its line feed is 8 bytes long, so that body starts 8 bytes after
    // its object.
    EXPECT_EQ(bodyOffset, offset + static_cast<std::int64_t>(header.size()));
  }
  EXPECT_EQ(asText(combined).substr(static_cast<std::size_t>(finished.at({added, 0}).bodyOffset), 7), "(added)");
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
  const Bytes combined = joined(base, update.finish(base));
  PdfFixtures::expectQpdfAccepts(combined, "update");

  PdfReader updated(combined);
  EXPECT_TRUE(updated.lastSectionIsStream());
  EXPECT_EQ(updated.object(added).textValue(), "added");
  // The stream lists itself, takes the number after the added object, and uses 4-byte offsets.
  const PdfObject xref = updated.parseIndirect(updated.startxref()).second;
  const auto &dict = xref.asStream()->dict;
  // The stream itself has the number added + 1, now the highest in the file, and Size is one more
  // than that.
  EXPECT_EQ(*dict.get("Size")->intValue(), added + 2);
  EXPECT_EQ(asText(PdfWriter::write(*dict.get("W"))), "[1 4 2]");
  EXPECT_EQ(asText(PdfWriter::write(*dict.get("Index"))), "[" + std::to_string(added) + " 2]");
  EXPECT_EQ(updated.pages().size(), 30u);
}

TEST(PdfUpdate, NumbersTakenBeyondTheLimitAreRefused) {
  // The last number taken, and for a cross-reference stream the stream's own number after it, must
  // not pass the limit.
  const Bytes classic = bytesOf(PdfFixtures::onePage());
  const Bytes streams = PdfFixtures::dataFile("qpdf-c-object-streams.pdf");
  struct Case {
    const char *name;
    const Bytes &base;
    std::int64_t nextNumber; // after the caller's last number
    bool accepted;
  };
  constexpr std::int64_t kLimit = PdfUpdate::kMaxObjectNumber;
  const Case cases[] = {
      {"classic table, last number at the limit", classic, kLimit + 1, true},
      {"classic table, last number past the limit", classic, kLimit + 2, false},
      {"stream takes the limit", streams, kLimit, true},
      {"stream would take one past the limit", streams, kLimit + 1, false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    PdfReader reader(c.base);
    PdfUpdate update(reader);
    update.nextNumber = c.nextNumber;
    // With a table, the object at nextNumber - 1 is the last number taken. With a stream nothing
    // is added, because the stream written by finish takes nextNumber itself.
    if (!reader.lastSectionIsStream()) update.add({c.nextNumber - 1, 0}, bytesOf("(last)"));
    if (!c.accepted) {
      // The limit is enforced by finish: add has already accepted the object numbered one past it.
      EXPECT_THROW(update.finish(c.base), PdfSyntaxError);
      continue;
    }
    const Bytes combined = joined(c.base, update.finish(c.base));
    PdfFixtures::expectQpdfAccepts(combined, c.name);
    PdfReader updated(combined);
    // Both accepted cases end with the limit as the highest number, held by the added object or by
    // the stream.
    EXPECT_EQ(updated.nextObjectNumber(), kLimit + 1);
  }
}

} // namespace
