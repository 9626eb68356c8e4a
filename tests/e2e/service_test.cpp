// The service mode end to end: the built host started with --serve, spoken to with curl, so that status
// lines, headers and bodies are checked as a browser or the helper receives them.

#include "host_session.h"
#include "loopback_listener.h"
#include "service_session.h"

#include "service/origin_allowlist.h"

#include "common/encoding.h"

#include "support/pki_fixture.h"
#include "support/softhsm_fixture.h"
#include "support/temp_dir.h"
#include "support/test_pdf.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <future>
#include <thread>

namespace {

namespace fs = std::filesystem;
namespace json = boost::json;
using Headers = std::vector<std::pair<std::string, std::string>>;

constexpr const char *kPage = "https://pages.example";
constexpr const char *kForeignPage = "https://evil.example";
constexpr const char *kChromeExtension = "chrome-extension://pkhjgnaofbeldmcipkhjgnaofbeldmci";
constexpr const char *kFirefoxExtension = "moz-extension://0d1e2f3a-4b5c-6d7e-8f90-a1b2c3d4e5f6";
// Names Chrome and Safari besides Edg, so a browser check that stops at the Chrome marker would
// not give "edge".
constexpr const char *kEdgeUserAgent = "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like Gecko) "
                                       "Chrome/120.0.0.0 Safari/537.36 Edg/120.0.2210.91";

// The two extra origins are written as people write them: a capital, a trailing slash, "; " between.
HostOptions allowingPages() {
  return {.environment = {{"VELMORA_ALLOWED_ORIGINS", "http://127.0.0.1:8080; https://Pages.Example/"}}};
}

// The order counts: expectAnswer compares the whole list, so a header that is moved, added or
// missing fails the test. bodyLength is in bytes, which is what size() of the UTF-8 text gives.
Headers jsonHeaders(std::size_t bodyLength) {
  return {{"Content-Type", "application/json; charset=utf-8"},
          {"Cache-Control", "no-store"},
          {"Content-Length", std::to_string(bodyLength)},
          {"Connection", "close"}};
}

Headers withCors(std::string_view origin, Headers headers, std::string_view allowHeaders = "Content-Type") {
  Headers cors = {{"Access-Control-Allow-Origin", std::string(origin)},
                  {"Vary", "Origin"},
                  {"Access-Control-Allow-Methods", "GET, POST, OPTIONS"},
                  {"Access-Control-Allow-Headers", std::string(allowHeaders)},
                  {"Access-Control-Allow-Private-Network", "true"}};
  headers.insert(headers.begin(), cors.begin(), cors.end());
  return headers;
}

// Expected where the answer has no body: the 204 of a preflight and the 403 for a refused Host.
// There is no Content-Type in either.
const Headers kEmptyHeaders = {{"Content-Length", "0"}, {"Connection", "close"}};

// The bodies are compared as text, so the order of the keys matters; Boost.JSON writes them in the
// order they are listed here. The message appears twice, under "hata" and under "error".
std::string serviceError(const std::string &message, const std::string &code) {
  return json::serialize(
      json::object{{"ok", false}, {"success", false}, {"hata", message}, {"error", message}, {"code", code}});
}

// Written out as text instead of being built as JSON, which makes key order and spacing part of
// the check. The version comes from the build, and only the language changes between tests.
std::string health(const char *language = "en") {
  return R"({"status":"ok","product":"Velmora","via":"helper","version":")" VELMORA_VERSION
         R"(","protocol":2,"language":")" +
         std::string(language) + "\"}";
}

std::string origin(std::string_view value) { return "Origin: " + std::string(value); }

struct Expected {
  std::string statusLine;
  Headers headers;
  std::string body;
};

// A missing answer ends this function only, since ASSERT_TRUE returns from the function it stands
// in; the calling test goes on with its next case.
void expectAnswer(const std::optional<HttpAnswer> &answer, const Expected &expected) {
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->statusLine, expected.statusLine);
  EXPECT_EQ(answer->headers, expected.headers);
  EXPECT_EQ(answer->body, expected.body);
}

// Counts the working folders of signings: the comparison adds 1 for a matching name and 0
// otherwise. The card gate test reads 0 as "not started yet" and 1 as "in progress".
std::size_t workspacesLeft(const fs::path &folder) {
  std::size_t count = 0;
  for (const auto &entry : fs::directory_iterator(folder))
    count += entry.path().filename().string().starts_with("trannick-sign-");
  return count;
}

// One service answers all the cases, each through its own curl run. A refusal by origin comes
// without CORS headers for a foreign page, but with them for an allowed page that calls the
// extension's route, so that page can read the reason.
TEST(Service, RoutesAndErrorsAnswerWithExactStatusHeadersAndBodies) {
  ServiceSession service(allowingPages());
  const std::string notAllowed =
      serviceError("Requests from https://evil.example are not allowed.", "ORIGIN_NOT_ALLOWED");
  const std::string extOnly =
      serviceError("This request can only come from the browser extension.", "ORIGIN_NOT_ALLOWED");
  const std::string notJson = serviceError("The request must be a JSON object.", "BAD_REQUEST");
  // The text for an API route called with a method it does not serve. The path is expected without
  // trailing slashes: GET on "/api/ext/" is reported as "GET /api/ext".
  const auto desktopApp = [](const std::string &request) {
    return serviceError("This request (" + request + ") needs the desktop application. Please install or update it.",
                        "NOT_FOUND");
  };
  // The text for a path outside the API. The root loses its only slash in the same way, which is
  // why its message ends in "GET " with nothing after it.
  const auto unknown = [](const std::string &request) {
    return serviceError("Unknown address: " + request, "NOT_FOUND");
  };
  // Taken from the product's own list, so the test follows a change of the address; the list must
  // keep at least three entries for index 2 to exist.
  const std::string builtIn(OriginAllowlist::kBuiltInOrigins[2]);
  struct Case {
    const char *name;
    CurlRequest request;
    Expected expected;
  } cases[] = {
      {"health without an origin (the helper)",
       {.url = service.url("/api/health")},
       {"HTTP/1.1 200 OK", jsonHeaders(health().size()), health()}},
      {"health with trailing slashes and a query",
       {.url = service.url("/api/health//?probe=1")},
       {"HTTP/1.1 200 OK", jsonHeaders(health().size()), health()}},
      {"a method written in lower case",
       {.method = "get", .url = service.url("/api/health")},
       {"HTTP/1.1 200 OK", jsonHeaders(health().size()), health()}},
      {"an empty Origin counts as none",
       {.url = service.url("/api/health"), .headers = {"Origin;"}},
       {"HTTP/1.1 200 OK", jsonHeaders(health().size()), health()}},
      {"an allowed page written in capitals with a slash",
       {.url = service.url("/api/health"), .headers = {origin("HTTPS://PAGES.EXAMPLE/")}},
       {"HTTP/1.1 200 OK", withCors("HTTPS://PAGES.EXAMPLE/", jsonHeaders(health().size())), health()}},
      {"the other origin of the environment",
       {.url = service.url("/api/health"), .headers = {origin("http://127.0.0.1:8080")}},
       {"HTTP/1.1 200 OK", withCors("http://127.0.0.1:8080", jsonHeaders(health().size())), health()}},
      {"a built-in origin",
       {.url = service.url("/api/health"), .headers = {origin(builtIn)}},
       {"HTTP/1.1 200 OK", withCors(builtIn, jsonHeaders(health().size())), health()}},
      {"a preflight from an allowed page",
       {.method = "OPTIONS",
        .url = service.url("/api/devices"),
        .headers = {origin(kPage), "Access-Control-Request-Method: GET",
                    "Access-Control-Request-Headers: content-type,x-trace"}},
       {"HTTP/1.1 204 No Content", withCors(kPage, kEmptyHeaders, "content-type,x-trace"), ""}},
      {"a preflight to any path, no headers asked for",
       {.method = "OPTIONS", .url = service.url("/elsewhere"), .headers = {origin(kPage)}},
       {"HTTP/1.1 204 No Content", withCors(kPage, kEmptyHeaders), ""}},
      {"a preflight from an extension",
       {.method = "OPTIONS", .url = service.url("/api/ext"), .headers = {origin(kChromeExtension)}},
       {"HTTP/1.1 204 No Content", withCors(kChromeExtension, kEmptyHeaders), ""}},
      {"a preflight from a foreign page",
       {.method = "OPTIONS", .url = service.url("/api/health"), .headers = {origin(kForeignPage)}},
       {"HTTP/1.1 403 Forbidden", jsonHeaders(notAllowed.size()), notAllowed}},
      {"health from a foreign page",
       {.url = service.url("/api/health"), .headers = {origin(kForeignPage)}},
       {"HTTP/1.1 403 Forbidden", jsonHeaders(notAllowed.size()), notAllowed}},
      {"a command from a foreign page",
       {.method = "POST",
        .url = service.url("/api/ext"),
        .headers = {origin(kForeignPage)},
        .body = R"({"cmd":"hello"})"},
       {"HTTP/1.1 403 Forbidden", jsonHeaders(notAllowed.size()), notAllowed}},
      {"a command from an allowed page",
       {.method = "POST", .url = service.url("/api/ext"), .headers = {origin(kPage)}, .body = R"({"cmd":"hello"})"},
       {"HTTP/1.1 403 Forbidden", withCors(kPage, jsonHeaders(extOnly.size())), extOnly}},
      {"a command that is an array",
       {.method = "POST", .url = service.url("/api/ext"), .body = "[]"},
       {"HTTP/1.1 400 Bad Request", jsonHeaders(notJson.size()), notJson}},
      {"a command that is not JSON, from an extension",
       {.method = "POST", .url = service.url("/api/ext"), .headers = {origin(kChromeExtension)}, .body = R"({"cmd":)"},
       {"HTTP/1.1 400 Bad Request", withCors(kChromeExtension, jsonHeaders(notJson.size())), notJson}},
      {"a command without a body",
       {.method = "POST", .url = service.url("/api/ext")},
       {"HTTP/1.1 400 Bad Request", jsonHeaders(notJson.size()), notJson}},
      {"the root",
       {.url = service.url("/")},
       {"HTTP/1.1 404 Not Found", jsonHeaders(unknown("GET ").size()), unknown("GET ")}},
      {"a path outside the API",
       {.url = service.url("/favicon.ico")},
       {"HTTP/1.1 404 Not Found", jsonHeaders(unknown("GET /favicon.ico").size()), unknown("GET /favicon.ico")}},
      {"health with POST",
       {.method = "POST", .url = service.url("/api/health"), .body = "{}"},
       {"HTTP/1.1 404 Not Found", jsonHeaders(desktopApp("POST /api/health").size()), desktopApp("POST /api/health")}},
      {"the command route with GET, from an allowed page",
       {.url = service.url("/api/ext/"), .headers = {origin(kPage)}},
       {"HTTP/1.1 404 Not Found", withCors(kPage, jsonHeaders(desktopApp("GET /api/ext").size())),
        desktopApp("GET /api/ext")}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    expectAnswer(curl(c.request), c.expected);
  }
}

TEST(Service, HostNamesOtherThanThisMachineAreRefusedBeforeAnyRoute) {
  ServiceSession service(allowingPages());
  const std::string port = std::to_string(service.port());
  // A neighbouring port that is still a valid number: 40000 gives 40001, while 65535 would
  // overflow the range and gives 65534.
  const std::string otherPort = std::to_string(service.port() == 65535 ? 65534 : service.port() + 1);
  struct Case {
    const char *name;
    std::vector<std::string> headers;
    bool allowed;
  } cases[] = {
      {"127.0.0.1 (what curl sends)", {}, true},
      {"localhost", {"Host: localhost:" + port}, true},
      {"localhost in capitals", {"Host: LocalHost:" + port}, true},
      {"IPv6 loopback", {"Host: [::1]:" + port}, true},
      {"no Host header", {"Host:"}, true},
      {"a rebinding name", {"Host: attacker.example:" + port}, false},
      {"a rebinding name with an allowed origin", {"Host: attacker.example:" + port, origin(kPage)}, false},
      {"a rebinding name without the origin a same-origin GET leaves out", {"Host: attacker.example:" + port}, false},
      {"this machine on another port", {"Host: 127.0.0.1:" + otherPort}, false},
      {"this machine without a port", {"Host: localhost"}, false},
      {"a subdomain of localhost", {"Host: evil.localhost:" + port}, false},
      {"an empty Host", {"Host;"}, false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    // A served path, a path that needs the card, and one that does not exist. The same 403 for all
    // three shows that the Host is checked before the route is looked up.
    for (const char *path : {"/api/health", "/api/devices", "/nowhere"}) {
      const auto answer = curl({.url = service.url(path), .headers = c.headers});
      ASSERT_TRUE(answer);
      if (c.allowed) {
        // The allowed names get different answers per path, such as 404 for /nowhere, so here it
        // only matters that the Host was not the reason for a refusal.
        EXPECT_NE(answer->statusLine, "HTTP/1.1 403 Forbidden") << path;
        continue;
      }
      expectAnswer(answer, {"HTTP/1.1 403 Forbidden", kEmptyHeaders, ""});
    }
  }
}

// A second host, spoken to over native messaging, gives the expected replies. Both sides get the
// same commands in the same order, because their journals are compared at the end; a command added
// to one side alone would break that comparison.
TEST(Service, CommandsAnswerAsOverNativeMessagingAndAreJournaled) {
  ServiceSession service(allowingPages());
  HostSession nativeMessaging;
  struct Case {
    const char *name;
    json::object request;
    const char *origin; // null: none
  } cases[] = {
      {"hello", {{"cmd", "hello"}}, nullptr},
      {"ping", {{"ping", true}}, kChromeExtension},
      {"a chunked reply is asked for and has no effect", {{"cmd", "hello"}, {"chunked", true}}, kFirefoxExtension},
      {"an extension origin with a slash", {{"cmd", "hello"}}, "chrome-extension://glcpanhkbfoimejdglcpanhkbfoimejd/"},
      {"an unknown command fails inside a 200", {{"cmd", "nope"}}, nullptr},
      {"a command name with a NUL", {{"cmd", json::string(std::string_view("sign\0x", 6))}}, nullptr},
      {"a signing without a document", {{"cmd", "sign"}, {"format", "PADES"}, {"pin", "1234"}}, nullptr},
  };
  // The NUL case passes its length, 6 for s, i, g, n, NUL, x. Without it the string would end at
  // the NUL and the request would be a plain "sign".
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    // The reply is parsed and serialized again here, while the HTTP body is compared as it came,
    // so the service has to write the same compact JSON with its keys in the same order.
    const std::string expected = json::serialize(nativeMessaging.exchange(c.request));
    CurlRequest request{.method = "POST", .url = service.url("/api/ext"), .body = json::serialize(c.request)};
    if (c.origin) request.headers.push_back(origin(c.origin));
    // An accepted extension origin is echoed as sent too, including the trailing slash of the
    // fourth case; without an origin no CORS header may appear.
    const Headers headers = c.origin ? withCors(c.origin, jsonHeaders(expected.size())) : jsonHeaders(expected.size());
    expectAnswer(curl(request), {"HTTP/1.1 200 OK", headers, expected});
  }
  // The same lines as native messaging; neither a refused body nor a refused caller reaches the journal.
  curl({.method = "POST", .url = service.url("/api/ext"), .body = "[]"});
  curl({.method = "POST", .url = service.url("/api/ext"), .headers = {origin(kPage)}, .body = R"({"cmd":"hello"})"});
  EXPECT_EQ(journalEntries(service.home().journalFile()), journalEntries(nativeMessaging.journalFile()));
}

// Two settings are kept apart. With the language option "en" the error text is English, while the
// health answer reports "tr", taken from LANGUAGE=tr_TR.UTF-8.
TEST(Service, HealthSaysTheUsersLanguageWhateverTheTextsAreIn) {
  ServiceSession service({.language = "en", .environment = {{"LANGUAGE", "tr_TR.UTF-8"}}});
  const auto answer = curl({.url = service.url("/nowhere")});
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->body, serviceError("Unknown address: GET /nowhere", "NOT_FOUND"));
  expectAnswer(curl({.url = service.url("/api/health")}),
               {"HTTP/1.1 200 OK", jsonHeaders(health("tr").size()), health("tr")});
}

// The cases share one service and one record, so their order matters and keysAfter is the sum of
// all sightings so far: nothing after the first three, "edge" after the fourth, "edge" and
// "firefox" after the fifth. The fourth goes to an unknown path, which shows that a 404 answer
// does not prevent the recording.
TEST(Service, ExtensionSightingsAreRecordedPerBrowser) {
  ServiceSession service(allowingPages());
  const fs::path record = service.home().settings() / "Velmora Browser Helper" / "extension-seen.json";
  // Returns the browser keys in the order they have in the file. A file that does not exist yet
  // counts as no sightings, which is the state the first three cases expect.
  const auto seen = [&] {
    if (!fs::exists(record)) return std::vector<std::string>{};
    std::vector<std::string> keys;
    const json::value content = json::parse(readFile(record));
    for (const auto &member : content.as_object()) keys.emplace_back(member.key());
    return keys;
  };
  struct Case {
    const char *name;
    CurlRequest request;
    std::vector<std::string> keysAfter;
  } cases[] = {
      {"a preflight is no sighting",
       {.method = "OPTIONS",
        .url = service.url("/api/ext"),
        .headers = {origin(kChromeExtension), "User-Agent: " + std::string(kEdgeUserAgent)}},
       {}},
      {"a web page is no sighting",
       {.url = service.url("/api/health"), .headers = {origin(kPage), "User-Agent: " + std::string(kEdgeUserAgent)}},
       {}},
      {"a user agent without a browser's marker",
       {.url = service.url("/api/health"), .headers = {origin(kChromeExtension)}},
       {}},
      {"Edge through a Chromium extension, on any route",
       {.url = service.url("/nowhere"),
        .headers = {origin(kChromeExtension), "User-Agent: " + std::string(kEdgeUserAgent)}},
       {"edge"}},
      {"Firefox by its extension origin, whatever the user agent",
       {.url = service.url("/api/health"),
        .headers = {origin(kFirefoxExtension), "User-Agent: " + std::string(kEdgeUserAgent)}},
       {"edge", "firefox"}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(curl(c.request));
    // The record is read as soon as curl has returned, with no waiting, so the service has to
    // write it before it closes the answer.
    EXPECT_EQ(seen(), c.keysAfter);
  }
}

// The listener keeps its port for the whole test, so the service cannot bind it and has to give up
// by itself; runProgram returns only once it has ended.
TEST(Service, ATakenPortEndsTheServiceWithStatus3AndOneLine) {
  LoopbackListener holder;
  const std::string port = std::to_string(holder.port());
  TempDir dir;
  // env sets the variable for this one child and leaves the environment of the test process alone.
  EXPECT_EQ(runProgram({"env", "VELMORA_HELPER_PORT=" + port, VELMORA_HOST_PATH, "--serve"}, dir / "log"), 3);
  const std::string log = readFile(dir / "log");
  // The leading 5050 is expected literally, whatever port was configured; the port really tried
  // follows in the address. The reason after the dash is not checked, as its wording belongs to
  // the system.
  EXPECT_TRUE(log.starts_with("5050 not opened: 127.0.0.1:" + port + " — ")) << log;
  // One line break in total, together with the check that the text ends in one, means exactly one
  // complete line.
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
  EXPECT_TRUE(log.ends_with("\n")) << log;
}

// Runs the command line client against the service. It is expected to print the reply body and a
// line break and to exit with 0; a refusal gives exit status 1 and puts a line with the HTTP
// status before the body. An address without a path has to work for commands and for health alike.
TEST(Service, TheClientSendsTheSameRequestsOverHttp) {
  ServiceSession service(allowingPages());
  HostSession nativeMessaging;
  // The reply over native messaging is the reference, so the client's output over HTTP must match
  // it byte for byte.
  const std::string hello = json::serialize(nativeMessaging.exchange({{"cmd", "hello"}}));
  TempDir dir;
  struct Case {
    const char *name;
    std::vector<std::string> arguments;
    int status;
    std::string output;
  } cases[] = {
      {"a command", {"--http", service.url(""), "--cmd", "hello"}, 0, hello + "\n"},
      {"a command to the route named",
       {"--http", service.url("/api/ext"), "--json", R"({"cmd":"hello"})"},
       0,
       hello + "\n"},
      {"health without a command", {"--http", service.url("")}, 0, health() + "\n"},
      {"a command from a page",
       {"--http", service.url(""), "--origin", kPage, "--cmd", "hello"},
       1,
       "tesmer-client: HTTP 403\n" +
           serviceError("This request can only come from the browser extension.", "ORIGIN_NOT_ALLOWED") + "\n"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> command = {VELMORA_CLIENT_PATH};
    command.insert(command.end(), c.arguments.begin(), c.arguments.end());
    // The first three cases succeed with similar output, so text left over from the case before
    // could hide a client that wrote nothing.
    fs::remove(dir / "out");
    EXPECT_EQ(runProgram(command, dir / "out"), c.status);
    EXPECT_EQ(readFile(dir / "out"), c.output);
  }
}

class ServiceCardGate : public testing::Test {
protected:
  // Runs before the first fixture object exists, so the shared PKI and token store are ready when
  // tokens_ is constructed.
  static void SetUpTestSuite() {
    TestPKI::shared();
    SoftHsmStore::shared();
  }
  // gtest makes a new fixture object for each test, so each test has its own.
  SoftHsmCopy tokens_;
};

// Three kinds of request overlap here. A signing holds the card while it waits for its time stamp,
// a device list has to queue behind it, and health and a malformed command have to be answered in
// the meantime. Only after the time-stamp listener is closed may the first two finish.
TEST_F(ServiceCardGate, DevicesWaitForASigningWhileHealthAnswersAtOnce) {
  // A time-stamp service that takes connections and never answers keeps the signing busy; closing it
  // refuses the waiting connection, and the signing ends without a time stamp.
  LoopbackListener tsa;
  ServiceSession service(
      {.cardSerial = SoftHsmStore::shared().serial("Signer RSA"),
       .environment = {{"TESMER_PKCS11_LIB", SoftHsmStore::modulePath()},
                       {"TESMER_TSA_URLS", "http://127.0.0.1:" + std::to_string(tsa.port()) + "/tsa"}}});
  const std::string sign = json::serialize(json::object{
      {"cmd", "sign"}, {"format", "PADES"}, {"pin", "1234"}, {"data_base64", base64Encode(asBytes(makePdf()))}});
  // launch::async is needed, since a deferred task would not start before get(). The future's
  // destructor waits for the task, so when an assertion below ends the test early, curl's 60
  // second limit bounds that wait and the captured locals stay alive until then.
  auto signing = std::async(std::launch::async, [&] {
    return curl(
        {.method = "POST", .url = service.url("/api/ext"), .headers = {origin(kChromeExtension)}, .body = sign});
  });
  // The working folder is the visible sign that the signing has started. Asking for the devices
  // earlier could let them reach the card first, and nothing would be proven.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (workspacesLeft(service.home().temporary()) == 0 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_EQ(workspacesLeft(service.home().temporary()), 1u) << "the signing never started";

  auto devices = std::async(std::launch::async, [&] { return curl({.url = service.url("/api/devices")}); });
  // A timeout is the wanted result: after two seconds the device list must still be waiting.
  EXPECT_EQ(devices.wait_for(std::chrono::seconds(2)), std::future_status::timeout) << "the device list did not wait";
  const auto started = std::chrono::steady_clock::now();
  const auto healthAnswer = curl({.url = service.url("/api/health")});
  // The bound is far below the time the signing stays blocked, so an answer within it cannot have
  // waited for the card.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2));
  expectAnswer(healthAnswer, {"HTTP/1.1 200 OK", jsonHeaders(health().size()), health()});
  // Looks again without waiting. If the device list were done by now, the quick health answer
  // might only mean that the card had become free.
  EXPECT_EQ(devices.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout)
      << "the device list did not wait";
  // An error reply of the service never waits for the card.
  const auto refusedStart = std::chrono::steady_clock::now();
  // An array is valid JSON but not an object, so the service refuses it itself and no command
  // runs.
  const auto refused =
      curl({.method = "POST", .url = service.url("/api/ext"), .headers = {origin(kChromeExtension)}, .body = "[1,2]"});
  EXPECT_LT(std::chrono::steady_clock::now() - refusedStart, std::chrono::seconds(2));
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->statusLine, "HTTP/1.1 400 Bad Request");

  // Has to come before the get() calls: the signing ends only when its time-stamp connection
  // fails, and get() would otherwise block until curl gives up.
  tsa.close();
  const auto signed_ = signing.get();
  ASSERT_TRUE(signed_);
  EXPECT_EQ(signed_->statusLine, "HTTP/1.1 200 OK");
  const json::object reply = json::parse(signed_->body).as_object();
  EXPECT_EQ(reply.at("ok"), true) << signed_->body.substr(0, 500);
  // The signing still succeeds and says that the time stamp is missing.
  EXPECT_EQ(reply.at("timestampMissing"), true) << signed_->body.substr(0, 500);
  const auto deviceList = devices.get();
  ASSERT_TRUE(deviceList);
  EXPECT_EQ(deviceList->statusLine, "HTTP/1.1 200 OK");
  const json::object report = json::parse(deviceList->body).as_object();
  // Only the presence of the two lists is checked, as their content depends on the machine.
  EXPECT_TRUE(report.contains("devices")) << deviceList->body;
  EXPECT_TRUE(report.contains("readers")) << deviceList->body;
}

} // namespace
