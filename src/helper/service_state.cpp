/*
 * Keeps the raw value and the message keys of each service state in one table, which the lookups
 * index by state and the parser searches by raw value.
 */
#include "service_state.h"

#include <array>

namespace {

struct StateNames {
  ServiceState state;
  std::string_view raw;
  std::string_view text;
  std::string_view shortText;
};

// Rows must follow the order of the enum, because its numeric value is the index: stopped is 3 and
// picks the fourth row.
constexpr std::array<StateNames, 4> kNames = {{
    {ServiceState::helper, "helper", "helper_service_running", "helper_service_running"},
    {ServiceState::app, "app", "helper_service_app", "helper_menu_state_app"},
    {ServiceState::other, "other", "helper_service_other", "helper_menu_state_other"},
    {ServiceState::stopped, "stopped", "helper_service_stopped", "helper_service_stopped"},
}};

const StateNames &namesOf(ServiceState state) { return kNames[static_cast<std::size_t>(state)]; }

} // namespace

std::string_view rawValue(ServiceState state) { return namesOf(state).raw; }

std::optional<ServiceState> parseServiceState(std::string_view text) {
  // The match is exact, case included: "Helper" finds nothing.
  for (const auto &names : kNames)
    if (names.raw == text) return names.state;
  return std::nullopt;
}

std::string_view textKey(ServiceState state) { return namesOf(state).text; }

std::string_view shortTextKey(ServiceState state) { return namesOf(state).shortText; }
