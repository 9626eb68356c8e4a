/*
 * Checks the helper's JSON settings file through its static functions: values stored under one key
 * survive writes to another, and unreadable content counts as no settings.
 */
#include "helper/helper_settings.h"

#include "support/temp_dir.h"

#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace {

TEST(HelperSettings, StoresEachKeyWithoutLosingTheOthers) {
  // Starts without a file, so the first lookup must come back empty.
  fs::remove(HelperSettings::file());
  EXPECT_FALSE(HelperSettings::value("updateOfferedVersion"));
  HelperSettings::store("updateOfferedVersion", "13.2.0");
  HelperSettings::store("updateLastCheck", 1700000000.5);
  HelperSettings::store("updateOfferedVersion", "13.3.0");
  EXPECT_EQ(HelperSettings::value("updateOfferedVersion"), boost::json::value("13.3.0"));
  EXPECT_EQ(HelperSettings::value("updateLastCheck"), boost::json::value(1700000000.5));
}

TEST(HelperSettings, ADamagedFileReadsAsEmptyAndIsStartedAfresh) {
  // Truncated JSON, an array and a bare string: the last two parse, but are not objects.
  for (const char *content : {"{\"updateLastCheck\": 17", "[1,2,3]", "\"text\""}) {
    SCOPED_TRACE(content);
    writeFile(HelperSettings::file(), content);
    EXPECT_FALSE(HelperSettings::value("updateLastCheck"));
    HelperSettings::store("loginItemOffered", true);
    EXPECT_EQ(HelperSettings::value("loginItemOffered"), boost::json::value(true));
  }
}

} // namespace
