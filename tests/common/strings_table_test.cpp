/*
 * Checks how localized texts are parsed from a strings table, filled with arguments and looked up,
 * and how the system language is derived from environment variables.
 */
#include "common/localized.h"
#include "common/strings_table.h"

#include <gtest/gtest.h>

namespace {

TEST(StringsTable, ReadsEntriesCommentsAndEscapes) {
  // The text starts with a UTF-8 byte order mark, which must not spoil the first entry. For a
  // repeated key the last value wins.
  const auto table = parseStringsTable("\xEF\xBB\xBF/* header */\n"
                                       "\"plain\" = \"Düz metin\";\n"
                                       "// a comment\n"
                                       "\"escaped\"=\"say \\\"hi\\\"\\\\ \\n\";\n"
                                       "\"later\" = \"first\"; \"later\" = \"second\";\n");
  EXPECT_EQ(table.at("plain"), "Düz metin");
  EXPECT_EQ(table.at("escaped"), "say \"hi\"\\ \n");
  EXPECT_EQ(table.at("later"), "second");
}

TEST(StringsTable, KeepsWhatWasReadBeforeADamagedEntry) {
  // "b" lacks its semicolon, so reading stops there: neither "b" nor the well-formed "c" after it
  // is kept.
  const auto table = parseStringsTable("\"a\" = \"1\";\n\"b\" = \"2\"\n\"c\" = \"3\";");
  EXPECT_EQ(table.size(), 1u);
  EXPECT_EQ(table.at("a"), "1");
  EXPECT_TRUE(parseStringsTable("\"unterminated = \"x\";").empty());
}

TEST(FormatMessage, FillsTextPlaceholdersInOrderAndNeverReadsArgumentsAsFormats) {
  struct Case {
    const char *format;
    std::initializer_list<std::string_view> arguments;
    const char *expected;
  } cases[] = {
      {"%@ of %@", {"3", "5"}, "3 of 5"},
      {"100%% %@", {"%@%s%n"}, "100% %@%s%n"},
      {"missing %@ and %@", {"one"}, "missing one and "},
      {"no placeholders", {"ignored"}, "no placeholders"},
      {"trailing %", {}, "trailing %"},
  };
  // An argument holding "%@%s%n" must come out as it went in, a missing argument becomes empty
  // text, and a surplus one is dropped.
  for (const auto &c : cases) EXPECT_EQ(formatMessage(c.format, c.arguments), c.expected) << c.format;
}

TEST(LocalizedFormat, AKeyNoTableHasComesBackUnchanged) {
  EXPECT_EQ(localizedFormat("no_such_key_anywhere"), "no_such_key_anywhere");
  EXPECT_EQ(localizedFormat("no_such_key_anywhere", {"x"}), "no_such_key_anywhere");
}

TEST(AppLanguage, SystemLanguageComesFromTheLocaleEnvironment) {
  struct Case {
    const char *language, *lcAll, *lang;
    const char *expected;
  } cases[] = {
      {"tr_TR:en", nullptr, nullptr, "tr"},    {nullptr, "TR_tr.UTF-8", nullptr, "tr"}, {nullptr, nullptr, "tr", "tr"},
      {"en_GB", nullptr, "tr_TR.UTF-8", "en"}, {nullptr, nullptr, nullptr, "en"},       {"", nullptr, "C", "en"},
  };
  for (const auto &c : cases) {
    // A null value removes the variable, while "" leaves it set but empty.
    for (auto [name, value] : {std::pair{"LANGUAGE", c.language}, {"LC_ALL", c.lcAll}, {"LANG", c.lang}}) {
      if (value)
        setenv(name, value, 1);
      else
        unsetenv(name);
    }
    // A value inherited from the shell running the tests could otherwise decide the result.
    unsetenv("LC_MESSAGES");
    EXPECT_EQ(AppLanguage::systemLanguage(), c.expected);
  }
  // The last case left LANGUAGE empty; later tests in this process get English.
  setenv("LANGUAGE", "en", 1);
}

} // namespace
