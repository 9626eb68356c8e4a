/*
 * Sends whole request bodies through answerRequest and checks the replies; for bodies that carry a
 * PIN it also searches the process's own memory for a plain copy left behind. bodyWithPin unmasks
 * the PIN directly into the body, answerRequest takes that body over, and inWritableMemory then
 * compares memory with the masked digits. The other tests build their bodies with bodyOf and cover
 * documents that do not decode, repeated members and bodies that hold no request.
 */
#include "host/request_path.h"

#include <boost/json.hpp>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <vector>

namespace {

namespace json = boost::json;

// The PIN of these tests is kept masked, so that the only plain copies in memory are the ones the host
// makes from the request.
constexpr std::uint8_t kMask = 0x5A;
// Each digit is stored XORed with kMask: '8' is 0x38 and is kept as 0x62. Applying the mask again
// restores it, so code using this string must unmask one character at a time and not collect the
// plain digits in a string of its own.
const std::string kMaskedPin = [] {
  std::string masked;
  for (const char digit : {'8', '3', '0', '6', '1', '9', '4', '7', '2', '5', '0', '8'})
    masked += static_cast<char>(digit ^ kMask);
  return masked;
}();

// Whether a page of [at, at + size) is resident; only those can hold a copy (sanitizer builds reserve
// terabytes of which little is ever touched).
bool anyResident(unsigned long at, std::size_t size) {
  const long page = ::sysconf(_SC_PAGESIZE);
  // mincore fills in one byte per page, so the count is rounded up: with 4096-byte pages, a size
  // of 4097 needs two entries.
  std::vector<unsigned char> pages((size + page - 1) / page);
  // A failed query counts as resident, so the caller still tries to read the range instead of
  // passing over it.
  if (::mincore(reinterpret_cast<void *>(at), size, pages.data()) != 0) return true;
  return std::any_of(pages.begin(), pages.end(), [](unsigned char flags) { return flags & 1; });
}

// Whether the (masked) `pattern` appears in plain form anywhere in the process's writable memory except
// the stack. Read through /proc/self/mem, so that pages that cannot be read are skipped, not faulted.
bool inWritableMemory(const std::string &masked) {
  constexpr std::size_t kChunk = 1 << 20;
  constexpr unsigned long kLargestRegion = 1ul << 34; // sanitizer shadow reservations are larger
  std::ifstream maps("/proc/self/maps");
  const int memory = ::open("/proc/self/mem", O_RDONLY | O_CLOEXEC);
  if (memory < 0) return false;
  // The extra bytes let a read run past its chunk into the next one. With 12 digits, a copy that
  // starts 6 bytes before the end of a chunk has its last 6 bytes in this overlap and is still
  // seen whole.
  std::vector<char> buffer(kChunk + masked.size());
  const auto matches = [&](const char *at) {
    for (std::size_t i = 0; i < masked.size(); ++i)
      if (static_cast<char>(at[i] ^ kMask) != masked[i]) return false;
    return true;
  };
  bool found = false;
  for (std::string line; !found && std::getline(maps, line);) {
    unsigned long begin = 0, end = 0;
    char permissions[5] = {};
    if (std::sscanf(line.c_str(), "%lx-%lx %4s", &begin, &end, permissions) != 3) continue;
    if (permissions[0] != 'r' || permissions[1] != 'w' || end - begin > kLargestRegion) continue;
    // Besides the stack this leaves out the kernel's own mappings, such as [vdso] and [vvar].
    if (line.find("[stack") != std::string::npos || line.find("[v") != std::string::npos) continue;
    for (unsigned long at = begin; !found && at < end; at += kChunk) {
      const std::size_t want = std::min<unsigned long>(buffer.size(), end - at);
      if (!anyResident(at, std::min<unsigned long>(kChunk, end - at))) continue;
      const ssize_t got = ::pread(memory, buffer.data(), want, static_cast<off_t>(at));
      // pread returns -1 on failure, so the pattern size is cast to the signed type; compared as
      // unsigned, -1 would pass for a huge count. The break gives up the rest of this region and
      // goes on with the next one.
      if (got < static_cast<ssize_t>(masked.size())) break;
      // The test of the first byte spares the full comparison where it cannot succeed, and the
      // bound on i keeps matches within the bytes just read.
      for (std::size_t i = 0; !found && i + masked.size() <= static_cast<std::size_t>(got); ++i)
        found = buffer[i] == static_cast<char>(masked[0] ^ kMask) && matches(&buffer[i]);
    }
  }
  ::close(memory);
  return found;
}

// A request body of `before`, the PIN, `after`, with the PIN written straight into the body: a buffer
// of the body's own (native messaging), or a vector the body takes over (HTTP).
RequestBody bodyWithPin(std::string_view before, std::string_view after, bool takenOver) {
  // The full size is allocated up front, because a buffer that grew could leave part of the PIN in
  // the memory it gave up. Only one of the two buffers gets this size; the other stays empty.
  const std::size_t size = before.size() + kMaskedPin.size() + after.size();
  Bytes received(takenOver ? size : 0);
  RequestBody own(takenOver ? 0 : size);
  char *out =
      std::copy(before.begin(), before.end(), takenOver ? reinterpret_cast<char *>(received.data()) : own.data());
  for (const char masked : kMaskedPin) *out++ = static_cast<char>(masked ^ kMask);
  std::copy(after.begin(), after.end(), out);
  // A conditional expression does not move a named local by itself, so own needs the explicit
  // std::move.
  return takenOver ? RequestBody(std::move(received)) : std::move(own);
}

TEST(RequestPath, NoCopyOfThePinStaysInMemoryAfterTheRequest) {
  // A copy present before the first request would make every later search fail for a reason
  // unrelated to the host.
  ASSERT_FALSE(inWritableMemory(kMaskedPin));
  struct Case {
    const char *name, *before, *after;
  } cases[] = {
      {"sign_hash refused after the pin was read", R"({"cmd":"sign_hash","digest_base64":"AAAA","pin":")", R"("})"},
      {"sign without a document", R"({"cmd":"sign","format":"PADES","pin":")", R"("})"},
      {"prescription that does not decode", R"({"recete":"@@@@","pin":")", R"("})"},
      {"body that is not JSON", R"({"cmd":"sign","pin":")", R"(",)"},
      {"document kept in the body", R"({"cmd":"sign","format":"XADES","data_base64":"PHg+/zwveD4=","pin":")",
       R"(","original_base64":"QUJD"})"},
  };
  for (const auto &c : cases) {
    for (const bool takenOver : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (takenOver ? ", body taken over" : ""));
      {
        // The exchange lives only in this block, so memory is searched twice: while the reply and
        // the request are held, and again once they are destroyed.
        const Exchange exchange = answerRequest(bodyWithPin(c.before, c.after, takenOver));
        EXPECT_EQ(exchange.reply.at("ok"), false) << json::serialize(exchange.reply);
        if (exchange.request) {
          EXPECT_FALSE(exchange.request->contains("pin"));
        }
        EXPECT_FALSE(inWritableMemory(kMaskedPin)); // while what is kept of the body is still held
      }
      EXPECT_FALSE(inWritableMemory(kMaskedPin));
    }
  }
}

RequestBody bodyOf(std::string_view text) {
  RequestBody body(text.size());
  std::copy(text.begin(), text.end(), body.data());
  return body;
}

// In the last case PHg+ decodes to <x> and ww== to the single byte 0xC3, which opens a two-byte
// UTF-8 character whose second byte is missing.
TEST(RequestPath, PrescriptionsThatAreEmptyOrNotUtf8AreRefusedBeforeTheCard) {
  struct Case {
    const char *name, *recete, *error;
  } cases[] = {
      {"a leading 1 and a space", "1 ", "host_recete_decoded_empty"},
      {"only characters outside base64", "@@@@", "host_recete_decoded_empty"},
      {"a byte that is not UTF-8", "PHg+/zwveD4=", "host_xml_not_utf8"}, // <x>\xFF</x>
      {"a cut multi-byte character", "PHg+ww==", "host_xml_not_utf8"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    const std::string request = json::serialize(json::object{{"recete", c.recete}, {"pin", "1234"}});
    const Exchange exchange = answerRequest(bodyOf(request));
    EXPECT_EQ(exchange.reply.at("ok"), false);
    EXPECT_EQ(exchange.reply.at("code"), "ERROR");
    EXPECT_EQ(exchange.reply.at("error").as_string(), c.error) << json::serialize(exchange.reply);
  }
}

TEST(RequestPath, XmlThatIsNotUtf8IsRefusedBeforeTheCard) {
  const Exchange exchange =
      answerRequest(bodyOf(R"({"cmd":"sign","format":"XADES","pin":"1234","data_base64":"PHg+/zwveD4="})"));
  EXPECT_EQ(exchange.reply.at("error"), "host_xml_not_utf8") << json::serialize(exchange.reply);
}

// QUJD decodes to ABC and REVG to DEF, so the different hash of the third case shows that the last
// of two members with the same name wins.
TEST(RequestPath, DocumentsDecodeAlikeWhetherLeftInTheBodyOrParsed) {
  constexpr const char *kHashOfABC = "b5d4045c3f466fa91fe2cc6abe79232a1a57cdf104f7a26e716e0a1e2789df78";
  struct Case {
    const char *name, *members, *hash, *error;
  } cases[] = {
      {"left in the body", R"("data_base64":"QUJD")", kHashOfABC, ""},
      {"parsed, with escapes", R"("data_base64":"QUJD")", kHashOfABC, ""},
      {"a later member counts", R"("data_base64":"QUJD","data_base64":"REVG")",
       "967c5a5b7e2fbbe3080a0c5cefea7c279570b16ae8465525538bc3b115267a45", ""},
      {"invalid in the body", R"("data_base64":"@@@@")", "", "Geçersiz base64: data_base64"},
      {"invalid and parsed", R"("data_base64":"@@@@")", "", "Geçersiz base64: data_base64"},
      {"invalid content in the body", R"("data_base64":"QUJD","original_base64":"@@@@")", "",
       "Geçersiz base64: original_base64"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    const Exchange exchange =
        answerRequest(bodyOf(std::string(R"({"cmd":"verify","format":"PADES",)") + c.members + "}"));
    // An empty error marks a case that decodes. ABC is not a signed PDF, so valid is false, yet
    // the reply still carries the hash of the document.
    if (*c.error == '\0') {
      EXPECT_EQ(exchange.reply.at("valid"), false);
      EXPECT_EQ(exchange.reply.at("document_hash").as_string(), c.hash) << json::serialize(exchange.reply);
    } else {
      EXPECT_EQ(exchange.reply.at("error").as_string(), c.error) << json::serialize(exchange.reply);
    }
  }
}

// [1] is valid JSON but not an object, so there is no request to read chunked from; it stays false
// and the reply still reports the failure.
TEST(RequestPath, ChunkedIsReadFromTheRequestAndBadBodiesAnswerWithoutOne) {
  EXPECT_TRUE(answerRequest(bodyOf(R"({"ping":1,"chunked":true})")).chunked);
  const Exchange bad = answerRequest(bodyOf("[1]"));
  EXPECT_FALSE(bad.request);
  EXPECT_FALSE(bad.chunked);
  EXPECT_EQ(bad.reply.at("ok"), false);
}

} // namespace
