#pragma once

#include <boost/json.hpp>

#include <functional>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>

// A request body read as JSON, except for the texts that were left where they lie in the body.
struct ParsedBody {
  boost::json::value value;
  // Each member of the top-level object left in the body, with the part of the body that holds its
  // text; the member itself holds an empty string.
  std::map<std::string, std::string_view, std::less<>> inPlace;
};

// Reads `body` as boost::json::parse does (same options, same errors), but a non-empty string member of
// the top-level object named in `keys`, written without escapes, is not copied: it is left in `body`.
// When a key appears more than once, the last member counts, as in the parsed object. Throws
// std::runtime_error with the parser's message for text that is not JSON.
ParsedBody parseLeavingInPlace(std::string_view body, std::span<const std::string_view> keys);

// The same reading of a body that arrives in order, part by part: each part is read as soon as it is
// there, while the rest is still on its way. `body` is the whole buffer the parts arrive in; it must
// stay in place until `finish`.
class BodyParser {
public:
  BodyParser(std::string_view body, std::span<const std::string_view> keys);
  ~BodyParser();
  BodyParser(BodyParser &&) noexcept;
  BodyParser &operator=(BodyParser &&) noexcept;

  // The first `bytes` bytes of the body are there now (fewer than before is ignored). The end of a
  // number or an escape among them may wait for the next part.
  void arrivedUpTo(std::size_t bytes);

  // The whole body's reading, once every byte has arrived; throws as parseLeavingInPlace does.
  ParsedBody finish();

private:
  struct State;
  std::unique_ptr<State> state_;
};
