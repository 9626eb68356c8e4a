#pragma once

namespace LocalHTTP {

// What an incremental parser says of the bytes received so far.
enum class ParseStatus {
  done,     // complete
  needMore, // a prefix of something that may still complete
  bad,      // can never complete, whatever follows
};

} // namespace LocalHTTP
