// tesmer-client: sends one request to the signing host, over native messaging or to its loopback HTTP
// service, and prints the reply.
//
//   tesmer-client [--host PATH | --http [URL] [--origin ORIGIN]] [--chunked] [--out FILE] [--save FILE]
//                 (--json TEXT | --cmd NAME [key=text] [key:=json] [key@=FILE] ...)
//
// Exit status: 0 when the reply says ok (over HTTP also a 2xx answer without `ok`, such as the health
// object), 1 when it is an error reply, 2 when no reply could be had.

#include "native_messaging_client.h"
#include "service_client.h"
#include "verdict_text.h"

#include "common/encoding.h"

#include <boost/json.hpp>

#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>

namespace {

constexpr const char *kUsage =
    "usage: tesmer-client [--host PATH | --http [URL] [--origin ORIGIN]] [--chunked] [--out FILE] [--save FILE]\n"
    "                     (--json TEXT | --cmd NAME [key=text] [key:=json] [key@=FILE] ...)\n"
    "  --host PATH   the host program (default: the one built with this client)\n"
    "  --http [URL]  send to the host's HTTP service instead (default http://127.0.0.1:5050): a command is\n"
    "                POSTed to /api/ext; without one the URL is fetched (default /api/health)\n"
    "  --origin ORIGIN  send this Origin header, as a web page or the extension would\n"
    "  --json TEXT   the whole request as a JSON object\n"
    "  --cmd NAME    the command; key=text adds a text argument, key:=json a JSON one,\n"
    "                key@=FILE the file's bytes in base64 (data_base64@=document.pdf)\n"
    "  --chunked     let the host answer a large reply in chunk frames\n"
    "  --out FILE    write the reply to FILE instead of standard output\n"
    "  --save FILE   write the signed document of the reply, decoded, to FILE\n"
    "A verdict of verify (--cmd verify format=PADES data_base64@=signed.pdf, or format=CADES with\n"
    "data_base64@=signature.p7s original_base64@=document) is also written in words to standard error.\n";

// The result of parse(), which guarantees that `request` is set whenever `http` is not.
// nativeMessagingReply() relies on this when it dereferences the request unchecked.
struct Arguments {
  std::string host = VELMORA_HOST_PATH;
  std::optional<std::string> http; // the service's URL when the request goes over HTTP
  std::string origin;
  std::string out;
  std::string save;
  std::optional<boost::json::object> request; // none: a plain GET of the service's URL
};

// Exits directly, because parse() runs outside main's try block.
[[noreturn]] void usageError(const std::string &message) {
  std::cerr << "tesmer-client: " << message << "\n" << kUsage;
  std::exit(2);
}

std::string fileContent(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) usageError("cannot read " + path);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

// The two-character separators are tried first because both contain '='. With '=' first,
// data@=a.pdf would set the key "data@" to the text "a.pdf". A key given twice keeps its last
// value.
void addArgument(boost::json::object &request, std::string_view pair) {
  if (const auto at = pair.find("@="); at != std::string_view::npos) {
    request[pair.substr(0, at)] = base64Encode(asBytes(fileContent(std::string(pair.substr(at + 2)))));
  } else if (const auto at = pair.find(":="); at != std::string_view::npos) {
    boost::system::error_code error;
    auto value = boost::json::parse(pair.substr(at + 2), error);
    if (error) usageError("not JSON: " + std::string(pair));
    // n:=3 stores the number 3, whereas n=3 stores the text "3".
    request[pair.substr(0, at)] = std::move(value);
  } else if (const auto eq = pair.find('='); eq != std::string_view::npos) {
    // Split at the first '=', so a=b=c gives the key "a" the text "b=c".
    request[pair.substr(0, eq)] = pair.substr(eq + 1);
  } else {
    usageError("expected key=text, key:=json or key@=FILE, got " + std::string(pair));
  }
}

// The loop only collects options; combinations are checked after it, so their order on the command
// line does not matter.
Arguments parse(int argc, char **argv) {
  Arguments arguments;
  bool chunked = false;
  bool host = false;
  std::optional<boost::json::object> json;
  // These views point into argv, which lives as long as the program.
  std::vector<std::string_view> pairs;
  std::string cmd;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    // Advances the loop's own index, so the value is not read again as an option. Whatever comes
    // next is taken, even if it starts with dashes.
    const auto value = [&]() -> std::string {
      if (i + 1 >= argc) usageError(std::string(arg) + " needs a value");
      return argv[++i];
    };
    if (arg == "--host") {
      arguments.host = value();
      host = true;
    } else if (arg == "--http") {
      // The URL is optional, so the next argument is taken only if it starts with a scheme. In
      // "--http a=b" the pair stays an argument of the command.
      const bool urlFollows = i + 1 < argc && (std::string_view(argv[i + 1]).starts_with("http://") ||
                                               std::string_view(argv[i + 1]).starts_with("https://"));
      arguments.http = urlFollows ? argv[++i] : std::string(ServiceClient::kDefaultService);
    } else if (arg == "--origin")
      arguments.origin = value();
    else if (arg == "--out")
      arguments.out = value();
    else if (arg == "--save")
      arguments.save = value();
    else if (arg == "--cmd")
      cmd = value();
    else if (arg == "--chunked")
      chunked = true;
    else if (arg == "--json") {
      boost::system::error_code error;
      auto parsed = boost::json::parse(value(), error);
      if (error || !parsed.is_object()) usageError("--json needs a JSON object");
      json = std::move(parsed.get_object());
    } else if (arg == "--help" || arg == "-h") {
      std::cout << kUsage;
      std::exit(0);
    } else if (arg.starts_with("--"))
      usageError("unknown option " + std::string(arg));
    else
      pairs.push_back(arg);
  }
  if (json && (!cmd.empty() || !pairs.empty())) usageError("--json cannot be combined with --cmd or arguments");
  if (host && arguments.http) usageError("--host and --http cannot be combined");
  if (!arguments.origin.empty() && !arguments.http) usageError("--origin needs --http");
  // An empty object from --json still counts as a command, because the optional is set; an empty
  // --cmd does not.
  const bool command = json || !cmd.empty();
  // Without a command only a plain fetch remains: --http alone passes, but --http with --chunked
  // or a pair is refused.
  if (!command && (!arguments.http || chunked || !pairs.empty())) usageError("give --json or --cmd");
  // Done only now because the default route depends on whether there is a command: the default
  // service gets /api/ext with one and /api/health without.
  if (arguments.http) arguments.http = ServiceClient::routeURL(*arguments.http, command);
  if (!command) return arguments;
  arguments.request = json.value_or(boost::json::object{});
  // The order decides who wins: a pair named cmd replaces --cmd, while --chunked replaces a pair
  // named chunked.
  if (!cmd.empty()) (*arguments.request)["cmd"] = cmd;
  for (auto pair : pairs) addArgument(*arguments.request, pair);
  if (chunked) (*arguments.request)["chunked"] = true;
  return arguments;
}

// The signed document of a reply, decoded, written to `path`.
void saveDocument(const boost::json::object &reply, const std::string &path) {
  // The first key holding a string is used; a key with another type of value is passed over.
  for (const char *key : {"signed_base64", "imzaliXmlBase64"}) {
    const auto *value = reply.if_contains(key);
    if (!value || !value->is_string()) continue;
    const auto document = base64Decode(value->get_string());
    // Decoding comes before the file is opened, so bad base64 leaves an existing file untouched.
    if (!document) throw std::runtime_error(std::string(key) + " is not base64");
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char *>(document->data()), static_cast<std::streamsize>(document->size()));
    if (!out) throw std::runtime_error("cannot write " + path);
    return;
  }
  throw std::runtime_error("the reply carries no signed document");
}

// Whether a reply says it succeeded: `ok` true, or over HTTP (`status` not 0) a 2xx answer without `ok`.
bool succeeded(const boost::json::object &reply, long status) {
  // When present, `ok` outweighs the HTTP status: a 200 answer with false is a failure. Only the
  // boolean true counts, not 1 or "true".
  if (const auto *ok = reply.if_contains("ok")) return *ok == true;
  // Status 0 falls outside the range, so a native messaging reply without `ok` counts as failed.
  return status >= 200 && status < 300;
}

// The reply of the host program started as a browser starts it.
std::string nativeMessagingReply(const Arguments &arguments) {
  ChildProcess::Options host;
  host.arguments = {arguments.host};
  NativeMessagingClient client(host);
  if (!client.send(boost::json::serialize(*arguments.request))) throw std::runtime_error("the host does not read");
  const auto reply = client.readReply();
  // Called before the reply is checked, so the host is also waited for when it gave none. Its exit
  // status is not used.
  client.finish();
  if (!reply) throw std::runtime_error("the host ended without a reply");
  return *reply;
}

// The body the service answered with; its status goes to standard error when it is not 200.
ServiceClient::Reply serviceReply(const Arguments &arguments) {
  // No request gives no command, which makes the call a GET.
  const std::optional<std::string> command =
      arguments.request ? std::optional(boost::json::serialize(*arguments.request)) : std::nullopt;
  ServiceClient::Reply reply = ServiceClient::call(*arguments.http, command, arguments.origin);
  // Another status is reported but does not throw, since the body may hold an error reply that
  // main still has to print and judge.
  if (reply.status != 200) std::cerr << "tesmer-client: HTTP " << reply.status << '\n';
  if (reply.body.empty()) throw std::runtime_error("the service answered without a body");
  return reply;
}

} // namespace

// The reply is written out before it is parsed, so text that is not JSON still reaches the user
// and the exit status is then 1. Exceptions from the exchange, from writing or from saving give 2.
int main(int argc, char **argv) {
  const Arguments arguments = parse(argc, argv);
  try {
    long status = 0; // the HTTP status, 0 over native messaging
    std::string reply;
    if (arguments.http) {
      ServiceClient::Reply answer = serviceReply(arguments);
      status = answer.status;
      reply = std::move(answer.body);
    } else {
      reply = nativeMessagingReply(arguments);
    }

    if (arguments.out.empty()) {
      // Standard output gets an added newline; a file named by --out gets the reply's exact bytes.
      std::cout << reply << '\n';
    } else {
      std::ofstream out(arguments.out, std::ios::binary | std::ios::trunc);
      out << reply;
      if (!out) throw std::runtime_error("cannot write " + arguments.out);
    }
    boost::system::error_code error;
    const auto parsed = boost::json::parse(reply, error);
    // The order of the tests matters: get_object() may be called only once the value is known to
    // be an object.
    const bool ok = !error && parsed.is_object() && succeeded(parsed.get_object(), status);
    // A failure to save throws and gives status 2, although the reply itself has already been
    // written.
    if (ok && !arguments.save.empty()) saveDocument(parsed.get_object(), arguments.save);
    // The words go to standard error, so standard output holds only the reply. They do not change
    // the exit status, which follows `ok` alone.
    if (ok)
      if (const auto verdict = verdictText(parsed.get_object())) std::cerr << *verdict;
    return ok ? 0 : 1;
  } catch (const std::exception &error) {
    std::cerr << "tesmer-client: " << error.what() << '\n';
    return 2;
  }
}
