#include "pdf/qr_matrix.h"

#include <qrencode.h>

#include <ctime>
#include <memory>

namespace QRMatrix {

std::optional<Modules> matrix(std::string_view text) {
  if (text.empty()) return std::nullopt;
  const std::unique_ptr<QRcode, decltype(&QRcode_free)> code(
      QRcode_encodeData(static_cast<int>(text.size()), reinterpret_cast<const unsigned char *>(text.data()), 0,
                        QR_ECLEVEL_M),
      &QRcode_free);
  if (!code || code->width <= 0) return std::nullopt;
  const auto width = static_cast<std::size_t>(code->width);
  const auto dark = [&](std::size_t row, std::size_t column) { return (code->data[row * width + column] & 1) != 0; };

  // Crop to the dark modules' bounding box, which is the symbol without any quiet zone.
  std::size_t top = width, bottom = 0, left = width, right = 0;
  for (std::size_t row = 0; row < width; ++row) {
    for (std::size_t column = 0; column < width; ++column) {
      if (!dark(row, column)) continue;
      top = std::min(top, row), bottom = std::max(bottom, row);
      left = std::min(left, column), right = std::max(right, column);
    }
  }
  if (top > bottom) return std::nullopt;
  Modules modules;
  for (std::size_t row = top; row <= bottom; ++row) {
    auto &line = modules.emplace_back();
    for (std::size_t column = left; column <= right; ++column) line.push_back(dark(row, column));
  }
  return modules;
}

std::string localDate(PdfDate date, std::string_view format) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(date);
  std::tm local{};
  localtime_r(&seconds, &local);
  const auto field = [&](char letter, std::size_t count) -> std::string {
    int value = 0;
    switch (letter) {
    case 'y': value = local.tm_year + 1900; break;
    case 'M': value = local.tm_mon + 1; break;
    case 'd': value = local.tm_mday; break;
    case 'H': value = local.tm_hour; break;
    case 'm': value = local.tm_min; break;
    case 's': value = local.tm_sec; break;
    default: return std::string(count, letter);
    }
    if (letter == 'y' && count == 2) value %= 100;
    std::string digits = std::to_string(value);
    if (digits.size() < count) digits.insert(0, count - digits.size(), '0');
    return digits;
  };
  std::string out;
  for (std::size_t i = 0; i < format.size();) {
    const char c = format[i];
    if (c == '\'') {
      const std::size_t close = format.find('\'', i + 1);
      out += close == i + 1 ? "'" : std::string(format.substr(i + 1, close - i - 1));
      i = close == std::string_view::npos ? format.size() : close + 1;
    } else if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) {
      std::size_t run = i;
      while (run < format.size() && format[run] == c) ++run;
      out += field(c, run - i);
      i = run;
    } else {
      out += c;
      ++i;
    }
  }
  return out;
}

} // namespace QRMatrix
