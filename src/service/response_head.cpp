/*
 * Builds the text sent ahead of a response body, neutralising header names and values as they are
 * appended, and makes the bodiless responses.
 */
#include "response_head.h"

#include <algorithm>

namespace LocalHTTP {

namespace {

void appendFieldText(std::string &head, std::string_view text) {
  // Replacement starts at the old end of `head`, so the CR LF pairs already written survive; a
  // value "a\r\nb" comes out as "a", two spaces, "b".
  std::size_t start = head.size();
  head.append(text);
  std::replace_if(
      head.begin() + std::ptrdiff_t(start), head.end(), [](char c) { return c == '\r' || c == '\n' || c == '\0'; },
      ' ');
}

} // namespace

std::string responseHead(const Response &response) {
  std::string head = "HTTP/1.1 " + std::to_string(response.status) + " ";
  head.append(response.reason()).append("\r\n");
  for (const auto &[name, value] : response.headers) {
    appendFieldText(head, name);
    head.append(": ");
    appendFieldText(head, value);
    head.append("\r\n");
  }
  head.append("Content-Length: ").append(std::to_string(response.body.size()));
  head.append("\r\nConnection: close\r\n\r\n");
  return head;
}

Response statusOnly(int status) { return {status, {}, {}}; }

} // namespace LocalHTTP
