/*
 * Runs scripted calls against DER::Cursor and compares the element returned, or the DERError
 * thrown, with what the script expects. A table row holds an input and its steps; run() turns a
 * step into a call on the row's single cursor, so a step starts at the position its predecessors
 * left. Separate tests check that peek() and empty() leave the position alone, and that
 * parseView() accepts exactly one element with the wanted tag.
 */
#include "asn1/der_cursor.h"
#include "hex.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace {

// One call on a cursor and what it must give.
struct Step {
  enum class Call { read, optional, finish };
  Call call;
  std::uint8_t tag = 0;
  std::optional<Bytes> element = std::nullopt; // the element's complete encoding; nothing: absent
  bool throws = false;
};

Step read(std::uint8_t tag, Bytes element) { return {Step::Call::read, tag, std::move(element)}; }
Step readFails(std::uint8_t tag) { return {Step::Call::read, tag, std::nullopt, true}; }
Step optional(std::uint8_t tag, std::optional<Bytes> element) {
  return {Step::Call::optional, tag, std::move(element)};
}
Step optionalFails(std::uint8_t tag) { return {Step::Call::optional, tag, std::nullopt, true}; }
Step finish() { return {Step::Call::finish}; }
Step finishFails() { return {Step::Call::finish, 0, std::nullopt, true}; }

// Gives every kind of call the same result type so that the loop needs one comparison. An absent
// optional element and a finish() that succeeds both give nothing, which matches the default of
// Step::element. The bytes are copied out because a View only points into the input.
std::optional<Bytes> run(DER::Cursor &cursor, const Step &step) {
  const auto raw = [](const DER::View &v) { return Bytes(v.raw.begin(), v.raw.end()); };
  switch (step.call) {
  case Step::Call::read: return raw(cursor.read(step.tag));
  case Step::Call::optional: {
    const auto element = cursor.optional(step.tag);
    return element ? std::optional<Bytes>(raw(*element)) : std::nullopt;
  }
  case Step::Call::finish: cursor.finish(); return std::nullopt;
  }
  return std::nullopt;
}

TEST(DerCursor, ReadsInSchemaOrder) {
  struct Case {
    const char *name;
    Bytes input;
    std::vector<Step> steps;
  };
  // After the refused read of 04, the same cursor still reads 02 01 07, which proves that a
  // failure leaves the position unchanged. In the last row 80 and A0 share tag number 0 and differ
  // only in the constructed bit 0x20, so the optional A0 counts as absent.
  const Case cases[] = {
      {"fields in order, then the end",
       hx("02 01 07 04 01 AA"),
       {read(0x02, hx("02 01 07")), read(0x04, hx("04 01 AA")), finish()}},
      {"wrong tag refused and nothing consumed",
       hx("02 01 07"),
       {readFails(0x04), read(0x02, hx("02 01 07")), finish()}},
      {"truncated contents", hx("04 05 AA BB"), {readFails(0x04)}},
      {"identifier without a length", hx("04"), {readFails(0x04)}},
      {"indefinite length", hx("30 80 00 00"), {readFails(0x30)}},
      {"read past the end", Bytes{}, {readFails(0x02)}},
      {"trailing data after the last field", hx("02 01 07 05 00"), {read(0x02, hx("02 01 07")), finishFails()}},
      {"optional absent before another field",
       hx("02 01 07"),
       {optional(0xA0, std::nullopt), read(0x02, hx("02 01 07")), finish()}},
      {"optional absent at the end", Bytes{}, {optional(0xA0, std::nullopt), finish()}},
      {"optional present",
       hx("A0 03 02 01 02 02 01 07"),
       {optional(0xA0, hx("A0 03 02 01 02")), read(0x02, hx("02 01 07")), finish()}},
      {"optional present but truncated", hx("A0 05 02 01 02"), {optionalFails(0xA0)}},
      {"constructed and primitive forms of a context tag differ",
       hx("80 01 AA"),
       {optional(0xA0, std::nullopt), read(0x80, hx("80 01 AA"))}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // The cursor refers to c.input, which outlives it, and is made once per row so that its
    // position carries over from step to step.
    DER::Cursor cursor(c.input);
    for (std::size_t i = 0; i < c.steps.size(); ++i) {
      SCOPED_TRACE("step " + std::to_string(i));
      const Step &step = c.steps[i];
      if (step.throws) {
        EXPECT_THROW(run(cursor, step), DER::DERError);
      } else {
        EXPECT_EQ(run(cursor, step), step.element);
      }
    }
  }
}

TEST(DerCursor, PeekAndEmptyDoNotConsume) {
  const Bytes input = hx("02 01 07");
  DER::Cursor cursor(input);
  EXPECT_FALSE(cursor.empty());
  EXPECT_EQ(cursor.peek(), 0x02);
  EXPECT_EQ(cursor.peek(), 0x02);
  const DER::View element = cursor.read(0x02);
  // The contents start two bytes in, after the identifier 02 and the length 01. Comparing
  // addresses, not values, is what shows that nothing was copied.
  EXPECT_EQ(element.content.data(), input.data() + 2) << "a view into the input, not a copy";
  EXPECT_TRUE(cursor.empty());
  EXPECT_EQ(cursor.peek(), std::nullopt);
}

TEST(DerCursor, ParseViewWithTag) {
  // The temporary input lives until the end of the full expression, so the tag may be read here; a
  // View kept beyond this statement would dangle.
  EXPECT_EQ(DER::parseView(hx("30 00"), 0x30).tag, 0x30);
  EXPECT_THROW(DER::parseView(hx("31 00"), 0x30), DER::DERError) << "other tag";
  EXPECT_THROW(DER::parseView(hx("30 00 00"), 0x30), DER::DERError) << "trailing byte";
  EXPECT_THROW(DER::parseView(Bytes{}, 0x30), DER::DERError) << "nothing";
}

} // namespace
