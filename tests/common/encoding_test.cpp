#include "common/digest.h"
#include "common/encoding.h"

#include <gtest/gtest.h>

namespace {

TEST(Base64, RoundTripsAndRejectsWhatIsNotStrictBase64) {
  struct Case {
    std::string text;
    std::string bytes;
  } valid[] = {{"", ""}, {"Zg==", "f"}, {"Zm8=", "fo"}, {"Zm9v", "foo"}, {"/+8=", "\xff\xef"}};
  for (const auto &c : valid) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(base64Encode(asBytes(c.bytes)), c.text);
    const auto decoded = base64Decode(c.text);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(asText(*decoded), c.bytes);
    std::string inPlace = c.text; // a document is decoded in its own request text
    const auto size = base64DecodeTo(inPlace, reinterpret_cast<std::uint8_t *>(inPlace.data()));
    ASSERT_TRUE(size);
    EXPECT_EQ(inPlace.substr(0, *size), c.bytes);
  }
  for (const char *bad : {"Zg", "Zg=", "Z===", "Zm9v\n", "Zm 9", "Zm9-", "=Zg=", "Zg==Zg=="}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(base64Decode(bad));
    std::string inPlace = bad;
    EXPECT_FALSE(base64DecodeTo(inPlace, reinterpret_cast<std::uint8_t *>(inPlace.data())));
  }
}

TEST(Base64, IgnoringOthersSkipsLineBreaksAndSpacesOnly) {
  EXPECT_EQ(base64DecodeIgnoringOthers("Zm9v\r\nYm Fy\n"), Bytes({'f', 'o', 'o', 'b', 'a', 'r'}));
  EXPECT_EQ(base64DecodeIgnoringOthers("Z\tg\n=="), Bytes({'f'}));
  EXPECT_FALSE(base64DecodeIgnoringOthers("Zm9vY"));
}

TEST(Hex, CaseAndParsing) {
  const Bytes bytes = {0x00, 0xAB, 0x7F};
  EXPECT_EQ(hexLower(bytes), "00ab7f");
  EXPECT_EQ(CardTypes::hex(bytes), "00AB7F");
  EXPECT_EQ(hexDecode("00aB7f"), bytes);
  EXPECT_FALSE(hexDecode("0"));
  EXPECT_FALSE(hexDecode("0g"));
}

TEST(Digest, HashIsLowercaseSha256AndIncrementalMatchesOneShot) {
  EXPECT_EQ(hash({}), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  const std::string text = "The quick brown fox";
  Digest digest(DigestAlgorithm::sha256);
  digest.update(asBytes(text.substr(0, 4))).update(asBytes(text.substr(4)));
  EXPECT_EQ(digest.finish(), sha256(asBytes(text)));
  EXPECT_EQ(::digest(DigestAlgorithm::sha1, {}).size(), 20u);
  EXPECT_EQ(::digest(DigestAlgorithm::sha384, {}).size(), 48u);
  EXPECT_EQ(::digest(DigestAlgorithm::sha512, {}).size(), 64u);
}

} // namespace
