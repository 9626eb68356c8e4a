/*
 * Checks the Base64 and hex codecs and the digests against known values. Base64 is also compared
 * with two slow reference coders kept here, which work bit by bit from the alphabet and call none
 * of the tested functions. Random data comes from a fixed seed, so a failure repeats with the same
 * bytes.
 */
#include "common/digest.h"
#include "common/encoding.h"

#include <gtest/gtest.h>

#include <optional>
#include <random>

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
    // Decoding in place works because four characters become at most three bytes, so writing never
    // overtakes reading. The string keeps its old length, hence the cut to the returned size.
    EXPECT_EQ(inPlace.substr(0, *size), c.bytes);
  }
  // Missing padding, too much padding, characters outside the alphabet (whitespace and the URL
  // form's '-' among them) and padding before the end must all fail.
  for (const char *bad : {"Zg", "Zg=", "Z===", "Zm9v\n", "Zm 9", "Zm9-", "=Zg=", "Zg==Zg=="}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(base64Decode(bad));
    std::string inPlace = bad;
    EXPECT_FALSE(base64DecodeTo(inPlace, reinterpret_cast<std::uint8_t *>(inPlace.data())));
  }
}

// Decoding one character at a time, straight from the alphabet: what the fast paths must agree with.
std::optional<std::string> referenceDecode(std::string_view text) {
  static const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  if (text.size() % 4 != 0) return std::nullopt;
  // At most two '=' are removed; a third stays and fails the alphabet lookup, as in "Z===", which
  // leaves "Z=".
  text.remove_suffix(text.ends_with("==") ? 2 : text.ends_with('=') ? 1 : 0);
  std::string bytes;
  unsigned bits = 0, count = 0;
  for (const char c : text) {
    const auto value = alphabet.find(c);
    if (value == std::string::npos) return std::nullopt;
    bits = bits << 6 | static_cast<unsigned>(value);
    // For "Zm8=", Z and m (25, 38) give 12 bits, 1638; 1638 >> 4 is 102, 'f', with 4 bits kept.
    // The cast drops bits already written, and bits left at the end are ignored whatever their
    // value.
    if ((count += 6) >= 8) bytes += static_cast<char>(bits >> (count -= 8));
  }
  return bytes;
}

// Encoding six bits at a time, straight from the alphabet.
std::string referenceEncode(std::string_view bytes) {
  static const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string text;
  unsigned bits = 0, count = 0;
  for (const char byte : bytes) {
    bits = bits << 8 | static_cast<unsigned char>(byte);
    for (count += 8; count >= 6;) text += alphabet[(bits >> (count -= 6)) & 63];
  }
  // "f" is 102: 102 >> 2 gives 25, 'Z', and the last 2 bits shifted left by 4 give 32, 'g'. Two
  // '=' then fill the group.
  if (count > 0) text += alphabet[(bits << (6 - count)) & 63];
  text.append((4 - text.size() % 4) % 4, '=');
  return text;
}

TEST(Base64, LongTextsEncodeAndDecodeAlikeAtEveryLengthAndWithEveryCharacterAnywhere) {
  std::mt19937 random(11);
  // Covers each length from 0 to 130, then 167, 204 and so on up to 389.
  for (std::size_t size = 0; size < 400; size += (size < 130 ? 1 : 37)) {
    SCOPED_TRACE(size);
    std::string bytes(size, '\0');
    for (char &b : bytes) b = static_cast<char>(random());
    std::string text = base64Encode(asBytes(bytes));
    EXPECT_EQ(text, referenceEncode(bytes));
    const auto decoded = base64Decode(text);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(asText(*decoded), bytes);
    const auto inPlace = base64DecodeTo(text, reinterpret_cast<std::uint8_t *>(text.data()));
    ASSERT_TRUE(inPlace);
    EXPECT_EQ(text.substr(0, *inPlace), bytes);
  }
  // 160 characters: the first 128 go through the block decoder where there is one, the rest one
  // group at a time.
  std::string bytes(120, '\0');
  for (char &b : bytes) b = static_cast<char>(random());
  const std::string text = base64Encode(asBytes(bytes));
  for (const std::size_t at : {0, 5, 31, 32, 63, 100, 127, 128, 150, 159}) {
    for (int c = 0; c < 256; ++c) {
      std::string changed = text;
      changed[at] = static_cast<char>(c);
      SCOPED_TRACE(testing::Message() << "character " << c << " at " << at);
      const auto expected = referenceDecode(changed);
      const auto decoded = base64Decode(changed);
      ASSERT_EQ(decoded.has_value(), expected.has_value());
      if (decoded) {
        EXPECT_EQ(asText(*decoded), *expected);
      }
    }
  }
}

TEST(Base64, IgnoringOthersSkipsLineBreaksAndSpacesOnly) {
  EXPECT_EQ(base64DecodeIgnoringOthers("Zm9v\r\nYm Fy\n"), Bytes({'f', 'o', 'o', 'b', 'a', 'r'}));
  EXPECT_EQ(base64DecodeIgnoringOthers("Z\tg\n=="), Bytes({'f'}));
  // One character left after a full group carries 6 bits, too few for a byte.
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
  // The temporary strings live until the end of this statement, so the views of them stay valid
  // during both updates.
  digest.update(asBytes(text.substr(0, 4))).update(asBytes(text.substr(4)));
  EXPECT_EQ(digest.finish(), sha256(asBytes(text)));
  // The local variable hides the function of the same name, hence the leading ::.
  EXPECT_EQ(::digest(DigestAlgorithm::sha1, {}).size(), 20u);
  EXPECT_EQ(::digest(DigestAlgorithm::sha384, {}).size(), 48u);
  EXPECT_EQ(::digest(DigestAlgorithm::sha512, {}).size(), 64u);
}

} // namespace
