/*
 * Compresses and expands byte strings with zlib working on raw DEFLATE data. Both directions share
 * one loop, which feeds input, collects output a chunk at a time and stops at the stream's end, on
 * an error or when nothing moves any more. The zlib wrapper is handled outside that loop: the
 * expanding side strips a header it recognises, and the compressing side writes header and
 * checksum itself.
 */
#include "pdf/flate.h"

#include "pdf/pdf_object.h"

#include <zlib.h>

#include <climits>

namespace {

constexpr std::size_t kChunk = 65536;
// Negative tells zlib to expect and write no header or checksum; 15 gives a window of 2^15 = 32768
// bytes.
constexpr int kRawWindowBits = -15;

class ZStream {
public:
  explicit ZStream(Flate::Direction direction) : direction_(direction) {
    const int status = direction == Flate::Direction::decode ? inflateInit2(&stream_, kRawWindowBits)
                                                             : deflateInit2(&stream_, Z_DEFAULT_COMPRESSION, Z_DEFLATED,
                                                                            kRawWindowBits, 8, Z_DEFAULT_STRATEGY);
    // Throwing from the constructor means the destructor does not run, so a stream that never
    // started is not ended.
    if (status != Z_OK) throw PdfSyntaxError("compression init");
  }
  ~ZStream() { direction_ == Flate::Direction::decode ? inflateEnd(&stream_) : deflateEnd(&stream_); }
  ZStream(const ZStream &) = delete;
  ZStream &operator=(const ZStream &) = delete;

  z_stream *operator->() { return &stream_; }
  int step() {
    return direction_ == Flate::Direction::decode ? ::inflate(&stream_, Z_FINISH) : ::deflate(&stream_, Z_FINISH);
  }

private:
  Flate::Direction direction_;
  z_stream stream_{};
};

} // namespace

namespace Flate {

Bytes process(BytesView input, Direction direction) {
  ZStream stream(direction);
  Bytes output;
  std::uint8_t buffer[kChunk];
  std::size_t remaining = input.size();
  const std::uint8_t *next = input.data();
  for (;;) {
    // zlib counts in 32 bits; feed very large inputs in slices.
    if (stream->avail_in == 0 && remaining > 0) {
      const auto slice = static_cast<uInt>(std::min<std::size_t>(remaining, UINT_MAX));
      stream->next_in = const_cast<Bytef *>(next);
      stream->avail_in = slice;
      next += slice;
      remaining -= slice;
    }
    const uInt inBefore = stream->avail_in;
    stream->next_out = buffer;
    stream->avail_out = kChunk;
    const int status = stream.step();
    const std::size_t produced = kChunk - stream->avail_out;
    // Tested before the chunk is added, so the output itself never grows past the cap.
    if (direction == Direction::decode && output.size() + produced > kMaxOutput)
      throw PdfSyntaxError("FlateDecode output too large");
    output.insert(output.end(), buffer, buffer + produced);
    if (status == Z_STREAM_END) break;
    if (status != Z_OK && status != Z_BUF_ERROR) break;
    // A truncated stream ends here: with no input left, nothing consumed and nothing produced,
    // another round would change nothing and the loop would not end.
    if (produced == 0 && stream->avail_in == inBefore && remaining == 0) break;
  }
  return output;
}

Bytes inflate(BytesView input) {
  // A zlib header has method 8 in its low four bits and, read as a big-endian number, is a
  // multiple of 31: 78 9C is 30876 = 31 * 996.
  if (input.size() >= 2 && (input[0] & 0x0F) == 8 && (input[0] * 256 + input[1]) % 31 == 0) input = input.subspan(2);
  Bytes output = process(input, Direction::decode);
  if (output.empty() && !input.empty()) throw PdfSyntaxError("FlateDecode failed");
  return output;
}

Bytes deflate(BytesView input) {
  Bytes output{0x78, 0x9C};
  try {
    const Bytes raw = process(input, Direction::encode);
    output.insert(output.end(), raw.begin(), raw.end());
  } catch (const PdfSyntaxError &) {
    // A zlib stream without data still carries the checksum; the reader then finds it empty.
  }
  uLong adler = adler32(0, nullptr, 0);
  for (std::size_t offset = 0; offset < input.size(); offset += UINT_MAX)
    adler = adler32(adler, input.data() + offset,
                    static_cast<uInt>(std::min<std::size_t>(input.size() - offset, UINT_MAX)));
  // The checksum goes out highest byte first; for empty input it is 1, written 00 00 00 01.
  for (int shift = 24; shift >= 0; shift -= 8) output.push_back(static_cast<std::uint8_t>(adler >> shift));
  return output;
}

} // namespace Flate
