/*
 * Runs wrk through capture and turns its text report into numbers. Each figure is found by a label
 * in the report, cut out by lineAfter and converted by number or milliseconds, so the parser
 * depends on wrk's wording and not on line positions.
 */
#include "wrk_load.h"

#include "loopback_programs.h"

#include <cstdlib>
#include <stdexcept>

namespace {

// The text after `label` up to the end of its line; throws when the report has no such line.
std::string_view lineAfter(std::string_view report, std::string_view label) {
  const auto at = report.find(label);
  if (at == std::string_view::npos) throw std::runtime_error("wrk's report has no \"" + std::string(label) + "\"");
  const auto start = at + label.size();
  // On a last line without a newline the length comes out larger than what is left, and substr
  // stops at the end.
  return report.substr(start, report.find('\n', start) - start);
}

// strtod needs a terminated string, hence the copy. It skips leading spaces and stops at the first
// other character, so " 12, write 0" gives 12; text without a number gives 0.
double number(std::string_view text) { return std::strtod(std::string(text).c_str(), nullptr); }

// "1.23ms", "850.00us" or "1.02s" in milliseconds.
double milliseconds(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  const double value = number(text);
  // The order matters, as all three units contain an "s": "850.00us" gives 0.85 and "1.02s" gives
  // 1020.
  if (text.find("us") != std::string_view::npos) return value / 1000;
  if (text.find("ms") != std::string_view::npos) return value;
  if (text.find('s') != std::string_view::npos) return value * 1000;
  throw std::runtime_error("wrk's latency has no unit: " + std::string(text));
}

// The sum of the counts on "Socket errors: connect 0, read 0, write 0, timeout 0".
long socketErrors(std::string_view report) {
  // wrk prints this line only when there were errors, so its absence means zero.
  if (report.find("Socket errors:") == std::string_view::npos) return 0;
  long total = 0;
  for (const char *kind : {"connect ", "read ", "write ", "timeout "})
    total += static_cast<long>(number(lineAfter(lineAfter(report, "Socket errors:"), kind)));
  return total;
}

} // namespace

WrkFigures parseWrkReport(std::string_view report) {
  WrkFigures figures;
  figures.requestsPerSecond = number(lineAfter(report, "Requests/sec:"));
  const auto total = report.find(" requests in ");
  if (total == std::string_view::npos) throw std::runtime_error("wrk's report has no request count");
  // The count stands before its label, so the number is read from the start of that line. On the
  // first line rfind returns npos, and adding 1 wraps to 0, the start of the report.
  figures.requests = static_cast<long>(number(report.substr(report.rfind('\n', total) + 1)));
  figures.socketErrors = socketErrors(report);
  if (report.find("Non-2xx or 3xx responses:") != std::string_view::npos)
    figures.non2xx = static_cast<long>(number(lineAfter(report, "Non-2xx or 3xx responses:")));
  // The leading space and the bare "99%" pick the row of the latency distribution, not a
  // percentage such as "99.10%".
  figures.p99Milliseconds = milliseconds(lineAfter(report, " 99%"));
  return figures;
}

WrkFigures runWrk(const std::string &url, int connections, int seconds) {
  return parseWrkReport(capture({"/usr/bin/wrk", "-t2", "-c" + std::to_string(connections),
                                 "-d" + std::to_string(seconds) + "s", "--latency", url}));
}
