/*
 * Checks that a header stored under its lower-case name is found whatever case is asked for, and
 * that an absent one gives no value.
 */
#include "service/http_message.h"

#include <gtest/gtest.h>

namespace {

TEST(HTTPMessage, HeaderLookupIgnoresCase) {
  LocalHTTP::Request request;
  request.headers["content-type"] = "text/plain";
  EXPECT_EQ(request.header("Content-Type"), "text/plain");
  EXPECT_EQ(request.header("CONTENT-TYPE"), "text/plain");
  EXPECT_FALSE(request.header("origin"));
}

} // namespace
