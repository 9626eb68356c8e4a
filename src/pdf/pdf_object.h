#pragma once

#include "common/bytes.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

// The in-memory model of PDF objects (ISO 32000-1, 7.3) shared by the parser, the reader and the writer.

// Every malformed PDF input in this module is reported with this error; `what()` holds the message.
class PdfSyntaxError : public std::runtime_error {
public:
  explicit PdfSyntaxError(const std::string &what) : std::runtime_error(what) {}
};

// An indirect reference `num gen R`.
struct PdfRef {
  std::int64_t num = 0;
  std::int64_t gen = 0;
  bool operator==(const PdfRef &) const = default;
};

template <> struct std::hash<PdfRef> {
  std::size_t operator()(const PdfRef &ref) const noexcept {
    return std::hash<std::int64_t>()(ref.num) * 31 + std::hash<std::int64_t>()(ref.gen);
  }
};

class PdfObject;
struct PdfDictEntry;
using PdfArray = std::vector<PdfObject>;

// A dictionary that keeps its entries in insertion order, so that it is written back as it was read.
// Lookups are linear: PDF dictionaries are small.
class PdfDict {
public:
  std::vector<PdfDictEntry> entries;

  // Defined below, once PdfDictEntry is complete.
  PdfDict();
  PdfDict(const PdfDict &);
  PdfDict(PdfDict &&) noexcept;
  PdfDict &operator=(const PdfDict &);
  PdfDict &operator=(PdfDict &&) noexcept;
  ~PdfDict();
  // Sets the pairs one after another: a repeated key keeps its first position and its last value.
  PdfDict(std::initializer_list<PdfDictEntry> pairs);

  // The value of the first entry with `key`, or null when there is none. Valid until the next change.
  const PdfObject *get(std::string_view key) const;
  PdfObject *get(std::string_view key);
  // Replaces the value in place when `key` exists, otherwise appends a new entry.
  void set(std::string_view key, PdfObject value);
  // Removes the entry with `key`; later entries move up.
  void remove(std::string_view key);
};

// A stream: its dictionary and its raw, still encoded data.
struct PdfStream {
  PdfDict dict;
  Bytes data;
};

// A PDF object. A literal or hexadecimal string holds raw bytes (`Bytes`); a name holds its text
// without the slash, escapes resolved (`std::string`).
class PdfObject {
public:
  // The cases in the order of the variant's alternatives.
  enum class Kind { boolean, integer, real, string, name, array, dict, stream, ref, null };
  using Value = std::variant<bool, std::int64_t, double, Bytes, std::string, PdfArray, PdfDict, PdfStream, PdfRef,
                             std::nullptr_t>;

  PdfObject() : value_(nullptr) {}
  PdfObject(Value value) : value_(std::move(value)) {}
  PdfObject(bool value) : value_(value) {}
  PdfObject(std::int64_t value) : value_(value) {}
  PdfObject(int value) : value_(std::int64_t{value}) {}
  PdfObject(double value) : value_(value) {}
  PdfObject(PdfArray value) : value_(std::move(value)) {}
  PdfObject(PdfDict value) : value_(std::move(value)) {}
  PdfObject(PdfStream value) : value_(std::move(value)) {}
  PdfObject(PdfRef value) : value_(value) {}

  static PdfObject string(Bytes bytes) { return PdfObject(Value(std::move(bytes))); }
  static PdfObject name(std::string text) { return PdfObject(Value(std::move(text))); }
  // A text string: plain ASCII bytes when every scalar of the UTF-8 `text` is printable ASCII,
  // otherwise the byte-order mark FE FF followed by UTF-16BE.
  static PdfObject text(std::string_view text);

  Kind kind() const { return static_cast<Kind>(value_.index()); }
  bool isNull() const { return kind() == Kind::null; }
  const Value &value() const { return value_; }

  // Typed views: the payload when the object is of that case, otherwise null.
  const bool *asBool() const { return std::get_if<bool>(&value_); }
  const double *asReal() const { return std::get_if<double>(&value_); }
  const Bytes *asString() const { return std::get_if<Bytes>(&value_); }
  const std::string *asName() const { return std::get_if<std::string>(&value_); }
  const PdfArray *asArray() const { return std::get_if<PdfArray>(&value_); }
  PdfArray *asArray() { return std::get_if<PdfArray>(&value_); }
  const PdfDict *asDict() const { return std::get_if<PdfDict>(&value_); }
  PdfDict *asDict() { return std::get_if<PdfDict>(&value_); }
  const PdfStream *asStream() const { return std::get_if<PdfStream>(&value_); }
  const PdfRef *asRef() const { return std::get_if<PdfRef>(&value_); }
  // The dictionary of a dictionary or of a stream.
  const PdfDict *dictOrStreamDict() const;
  // True for a name equal to `text`.
  bool isName(std::string_view text) const;

  // An integer, or a finite real below 1e15 in magnitude truncated toward zero. References are not
  // followed.
  std::optional<std::int64_t> intValue() const;
  // A real of an integer or a real.
  std::optional<double> number() const;
  // A string decoded as a PDF text string (UTF-16BE with BOM, UTF-8 with BOM, else Latin-1), as UTF-8.
  std::optional<std::string> textValue() const;

private:
  Value value_;
};

struct PdfDictEntry {
  std::string key;
  PdfObject value;
};

inline PdfDict::PdfDict() = default;
inline PdfDict::PdfDict(const PdfDict &) = default;
inline PdfDict::PdfDict(PdfDict &&) noexcept = default;
inline PdfDict &PdfDict::operator=(const PdfDict &) = default;
inline PdfDict &PdfDict::operator=(PdfDict &&) noexcept = default;
inline PdfDict::~PdfDict() = default;
