#include "dispatch.h"

#include "host_info.h"
#include "signing_commands.h"

#include "common/errors.h"
#include "common/json_access.h"
#include "common/localized.h"

#include <functional>
#include <map>

namespace {

using Handler = std::function<boost::json::object(const boost::json::object &)>;

// A command whose implementation this build does not have yet answers so, never as unknown.
Handler unavailable(std::string_view name) {
  return [name](const boost::json::object &) -> boost::json::object {
    throw HostError(localizedFormat("host_command_unavailable", {name}), "ERROR");
  };
}

const std::map<std::string, Handler, std::less<>> &commandTable() {
  static const std::map<std::string, Handler, std::less<>> table = {
      {"hello", [](const boost::json::object &) { return hello(); }},
      {"devices", unavailable("devices")},
      {"diagnose", unavailable("diagnose")},
      {"certificate", [](const boost::json::object &) { return certificate(); }},
      {"sign", sign},
      {"sign_hash", signHash},
      {"verify", unavailable("verify")},
  };
  return table;
}

} // namespace

boost::json::object handle(const boost::json::object &request) {
  if (request.contains("ping")) return hello();
  if (request.contains("recete")) return signPrescription(request);
  const std::string cmd = text(request, "cmd");
  if (const auto handler = commandTable().find(cmd); handler != commandTable().end()) return handler->second(request);
  if (!cmd.empty()) throw HostError(localizedFormat("host_command_unknown", {cmd}), "ERROR");
  throw HostError(localizedFormat("host_command_missing"), "ERROR");
}
