/*
 * Checks which token slot is used for a recorded card choice. selectedSerial reads the choice from
 * a file, and slotIndex compares it with the serials of the tokens present. Both ignore blanks and
 * NULs at the ends but keep a newline, so a file saved with a final newline does not name the
 * plain serial.
 */
#include "card/card_selection.h"

#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace std::string_literals;
using CardSelection::SlotChoice;

namespace {

TEST(CardSelection, SlotIndexFollowsTheRecordedChoice) {
  struct Case {
    const char *name;
    std::vector<std::string> serials;
    std::optional<std::string> selected;
    SlotChoice expected;
  };
  // A single token is used whatever the choice says; with two, one must match or the index is -1
  // with an error code. Two empty serials and a blank choice are equal once trimmed, yet must not
  // match.
  const Case cases[] = {
      {"one token, no choice", {"A1"}, std::nullopt, {0, std::nullopt}},
      {"one token, choice names another", {"A1"}, "B2", {0, std::nullopt}},
      {"two tokens, no choice", {"A1", "B2"}, std::nullopt, {-1, "CARD_SELECTION_REQUIRED"}},
      {"two tokens, choice names the second", {"A1", "B2"}, "B2", {1, std::nullopt}},
      {"two tokens, choice names neither", {"A1", "B2"}, "C3", {-1, "CARD_SELECTION_REQUIRED"}},
      {"choice is case-sensitive", {"a1", "b2"}, "B2", {-1, "CARD_SELECTION_REQUIRED"}},
      {"blanks and NULs around either side", {"A1", " B2\0"s}, "\0\0B2  "s, {1, std::nullopt}},
      {"a newline is part of the serial", {"A1", "B2"}, "B2\n", {-1, "CARD_SELECTION_REQUIRED"}},
      {"unreadable serials and a blank choice", {"", ""}, "   ", {-1, "CARD_SELECTION_REQUIRED"}},
      {"no tokens", {}, "A1", {-1, "NO_TOKEN"}},
  };
  for (const Case &c : cases) EXPECT_EQ(CardSelection::slotIndex(c.serials, c.selected), c.expected) << c.name;
}

TEST(CardSelection, SelectedSerialReadsTheFileAfreshEachTime) {
  const std::filesystem::path file = CardSelection::file();
  EXPECT_EQ(file.filename(), "secili-kart.txt");
  EXPECT_EQ(file.parent_path().filename(), "Velmora");

  std::filesystem::remove(file);
  EXPECT_EQ(CardSelection::selectedSerial(), std::nullopt);
  struct Case {
    std::string content;
    std::optional<std::string> expected;
  };
  // The s suffix keeps the NULs, at which a plain literal would end.
  const Case cases[] = {
      {"ABC123", "ABC123"},    {"\0 ABC123 \0"s, "ABC123"}, {"ABC123\n", "ABC123\n"},
      {" \0 "s, std::nullopt}, {"\xff\xfe", std::nullopt}, // not UTF-8
  };
  // Rewriting the file between reads would expose a cached value.
  for (const Case &c : cases) {
    writeFile(file, c.content);
    EXPECT_EQ(CardSelection::selectedSerial(), c.expected) << c.content;
  }
  std::filesystem::remove(file);
}

} // namespace
