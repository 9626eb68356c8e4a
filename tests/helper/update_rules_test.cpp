#include "helper/update_feed.h"
#include "helper/update_version.h"

#include <gtest/gtest.h>

namespace {

TEST(UpdateVersion, ComparesDottedNumbersPositionByPosition) {
  struct Case {
    const char *a;
    const char *b;
    bool newer;
  };
  const Case cases[] = {
      {"13.1", "13.0.9", true},
      {"13.0", "13.0.0", false},            // a missing position counts as 0
      {"13.0.0.1", "13.0", true},           // and so does one of the other side
      {"2.x", "2.0", false},                // a part that is not a number counts as 0
      {"1..2", "1.1", true},                // empty parts are dropped: 1.2
      {"13.10", "13.9", true},              // numbers, not texts
      {"13.9", "13.10", false},             // the same the other way round
      {"1.2", "1.2", false},                // equal is not newer
      {"", "0", false},                     // nothing at all reads as 0
      {"99999999999999999999", "1", false}, // too large to hold counts as 0, it does not wrap
  };
  for (const Case &c : cases) EXPECT_EQ(isNewerVersion(c.a, c.b), c.newer) << c.a << " than " << c.b;
}

TEST(UpdateFeed, ReadsThisPlatformsEntry) {
  const auto offer = UpdateFeed::read(R"({"urunler":{
      "macos_helper":{"surum":"20.0","paketUrl":"https://example.invalid/a.pkg","paketSha256":"00"},
      "linux_helper":{"surum":"13.2.0","paketUrl":"https://example.invalid/a.deb",
                      "paketSha256":" ABCDEF0123\n"}}})");
  ASSERT_TRUE(offer);
  EXPECT_EQ(offer->version, "13.2.0");
  EXPECT_EQ(offer->packageURL, "https://example.invalid/a.deb");
  EXPECT_EQ(offer->packageSHA256, "abcdef0123"); // trimmed and lower-cased
}

TEST(UpdateFeed, AnEntryWithoutItsVersionIsNoOffer) {
  const char *feeds[] = {
      R"({})",
      R"({"urunler":[]})",
      R"({"urunler":{"macos_helper":{"surum":"99"}}})",
      R"({"urunler":{"linux_helper":"13.2"}})",
      R"({"urunler":{"linux_helper":{"paketUrl":"https://example.invalid/a.deb"}}})",
      R"({"urunler":{"linux_helper":{"surum":13.2}}})",
  };
  for (const char *feed : feeds) EXPECT_FALSE(UpdateFeed::read(feed)) << feed;
}

TEST(UpdateFeed, PackageFieldsOfAnotherTypeAreAbsent) {
  const auto offer = UpdateFeed::read(R"({"urunler":{"linux_helper":{"surum":"14","paketUrl":7,"paketSha256":null}}})");
  ASSERT_TRUE(offer);
  EXPECT_EQ(offer->version, "14");
  EXPECT_FALSE(offer->packageURL);
  EXPECT_EQ(offer->packageSHA256, "");
}

TEST(UpdateFeed, ABodyThatIsNotAJsonObjectIsRefused) {
  const char *bodies[] = {"",         "<html>maintenance</html>", "[1,2]",
                          "\"13.2\"", R"({"urunler":)",           "{\"urunler\":{}}trailing"};
  for (const char *body : bodies) EXPECT_THROW(UpdateFeed::read(body), UpdateFeedError) << body;
}

} // namespace
