// tesmer-client: sends one request to the signing host over native messaging and prints the reply.
//
//   tesmer-client [--host PATH] [--chunked] [--out FILE] (--json TEXT | --cmd NAME [key=text] [key:=json] ...)
//
// Exit status: 0 when the reply says ok, 1 when it is an error reply, 2 when no reply could be had.

#include "native_messaging_client.h"

#include <boost/json.hpp>

#include <cstring>
#include <fstream>
#include <iostream>

namespace {

constexpr const char *kUsage = "usage: tesmer-client [--host PATH] [--chunked] [--out FILE] (--json TEXT | --cmd NAME "
                               "[key=text] [key:=json] ...)\n"
                               "  --host PATH   the host program (default: the one built with this client)\n"
                               "  --json TEXT   the whole request as a JSON object\n"
                               "  --cmd NAME    the command; key=text adds a text argument, key:=json a JSON one\n"
                               "  --chunked     let the host answer a large reply in chunk frames\n"
                               "  --out FILE    write the reply to FILE instead of standard output\n";

struct Arguments {
  std::string host = VELMORA_HOST_PATH;
  std::string out;
  boost::json::object request;
};

[[noreturn]] void usageError(const std::string &message) {
  std::cerr << "tesmer-client: " << message << "\n" << kUsage;
  std::exit(2);
}

void addArgument(boost::json::object &request, std::string_view pair) {
  if (const auto at = pair.find(":="); at != std::string_view::npos) {
    boost::system::error_code error;
    auto value = boost::json::parse(pair.substr(at + 2), error);
    if (error) usageError("not JSON: " + std::string(pair));
    request[pair.substr(0, at)] = std::move(value);
  } else if (const auto eq = pair.find('='); eq != std::string_view::npos) {
    request[pair.substr(0, eq)] = pair.substr(eq + 1);
  } else {
    usageError("expected key=text or key:=json, got " + std::string(pair));
  }
}

Arguments parse(int argc, char **argv) {
  Arguments arguments;
  bool chunked = false;
  std::optional<boost::json::object> json;
  std::vector<std::string_view> pairs;
  std::string cmd;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    const auto value = [&]() -> std::string {
      if (i + 1 >= argc) usageError(std::string(arg) + " needs a value");
      return argv[++i];
    };
    if (arg == "--host")
      arguments.host = value();
    else if (arg == "--out")
      arguments.out = value();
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
  if (!json && cmd.empty()) usageError("give --json or --cmd");
  arguments.request = json.value_or(boost::json::object{});
  if (!cmd.empty()) arguments.request["cmd"] = cmd;
  for (auto pair : pairs) addArgument(arguments.request, pair);
  if (chunked) arguments.request["chunked"] = true;
  return arguments;
}

} // namespace

int main(int argc, char **argv) {
  const Arguments arguments = parse(argc, argv);
  try {
    ChildProcess::Options host;
    host.arguments = {arguments.host};
    NativeMessagingClient client(host);
    if (!client.send(boost::json::serialize(arguments.request))) throw std::runtime_error("the host does not read");
    const auto reply = client.readReply();
    client.finish();
    if (!reply) throw std::runtime_error("the host ended without a reply");

    if (arguments.out.empty()) {
      std::cout << *reply << '\n';
    } else {
      std::ofstream out(arguments.out, std::ios::binary | std::ios::trunc);
      out << *reply;
      if (!out) throw std::runtime_error("cannot write " + arguments.out);
    }
    boost::system::error_code error;
    const auto parsed = boost::json::parse(*reply, error);
    const bool ok =
        !error && parsed.is_object() && parsed.get_object().contains("ok") && parsed.get_object().at("ok") == true;
    return ok ? 0 : 1;
  } catch (const std::exception &error) {
    std::cerr << "tesmer-client: " << error.what() << '\n';
    return 2;
  }
}
