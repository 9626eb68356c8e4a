/*
 * Takes a one-shot picture of the smart-card readers and turns it into JSON rows. snapshot opens a
 * PC/SC context, lists the reader names and asks for the state of each in turn; the service's
 * flags become a SlotState, and readerState turns that into the fields callers see. rows needs no
 * service: it matches each ATR against the card table and adds the driver details.
 */
#include "card/card_monitor.h"

#include "card/card_types.h"
#include "card/card_types_config.h"
#include "common/encoding.h"

#include <PCSC/winscard.h>

#include <algorithm>

namespace CardMonitor {

namespace {

// Releases a PC/SC context on every path.
class Context {
public:
  Context() { established_ = SCardEstablishContext(SCARD_SCOPE_USER, nullptr, nullptr, &context_) == SCARD_S_SUCCESS; }
  ~Context() {
    if (established_) SCardReleaseContext(context_);
  }
  // A copy would release the same context twice.
  Context(const Context &) = delete;
  Context &operator=(const Context &) = delete;
  bool established() const { return established_; }
  SCARDCONTEXT handle() const { return context_; }

private:
  SCARDCONTEXT context_ = 0;
  bool established_ = false;
};

// Reader names from a PC/SC multi-string (names separated by NULs, ending with an empty one).
std::vector<std::string> readerNames(const Context &context) {
  DWORD length = 0;
  // The first call only reports the needed length, terminators included; the second fills the
  // buffer.
  if (SCardListReaders(context.handle(), nullptr, nullptr, &length) != SCARD_S_SUCCESS || length == 0) return {};
  std::string buffer(length, '\0');
  if (SCardListReaders(context.handle(), nullptr, buffer.data(), &length) != SCARD_S_SUCCESS) return {};
  buffer.resize(std::min<std::size_t>(length, buffer.size()));
  std::vector<std::string> names;
  for (std::size_t at = 0; at < buffer.size();) {
    // For "A\0B\0\0" the passes take "A" at 0 and "B" at 2, skip the empty name at 4 and stop at
    // 5. Without a closing NUL, find gives npos and min ends the name at the buffer's end.
    const std::size_t end = std::min(buffer.find('\0', at), buffer.size());
    if (end > at) names.push_back(buffer.substr(at, end - at));
    at = end + 1;
  }
  std::sort(names.begin(), names.end());
  return names;
}

ReaderState query(const Context &context, const std::string &name) {
  SCARD_READERSTATE state{};
  state.szReader = name.c_str();
  // UNAWARE with a zero timeout makes the call report the current state at once instead of waiting
  // for a change.
  state.dwCurrentState = SCARD_STATE_UNAWARE;
  if (SCardGetStatusChange(context.handle(), 0, &state, 1) != SCARD_S_SUCCESS)
    return readerState(name, SlotState::missing, {});
  const DWORD event = state.dwEventState;
  SlotState slot = SlotState::empty;
  // The order matters: a mute card is also flagged as present, so MUTE has to be tested before
  // PRESENT.
  if (event & (SCARD_STATE_UNKNOWN | SCARD_STATE_IGNORE))
    slot = SlotState::missing;
  else if (event & SCARD_STATE_MUTE)
    slot = SlotState::muteCard;
  else if (event & SCARD_STATE_PRESENT)
    slot = SlotState::validCard;
  const std::size_t atrLength = std::min<std::size_t>(state.cbAtr, sizeof state.rgbAtr);
  return readerState(name, slot, std::vector<std::uint8_t>(state.rgbAtr, state.rgbAtr + atrLength));
}

} // namespace

ReaderState readerState(const std::string &name, SlotState state, const std::vector<std::uint8_t> &atr) {
  ReaderState reader{name, false, "", false};
  // A probing slot counts as present and keeps its ATR; a mute card is present too but returns
  // below with an empty one.
  reader.cardPresent = state == SlotState::probing || state == SlotState::muteCard || state == SlotState::validCard;
  if (state == SlotState::muteCard || !reader.cardPresent) {
    reader.mute = state == SlotState::muteCard;
    return reader;
  }
  reader.atr = CardTypes::hex(atr);
  return reader;
}

std::vector<ReaderState> snapshot() {
  const Context context;
  if (!context.established()) return {};
  std::vector<ReaderState> readers;
  for (const std::string &name : readerNames(context)) readers.push_back(query(context, name));
  return readers;
}

boost::json::array rows(const std::vector<ReaderState> &readers, const std::vector<std::string> &libraries) {
  boost::json::array out;
  for (const ReaderState &reader : readers) {
    const std::optional<CardTypes::CardType> type = CardTypes::find(reader.atr);
    boost::json::object row{{"reader", reader.reader}, {"card_present", reader.cardPresent}, {"atr", reader.atr}};
    row["card_type"] = type ? boost::json::value(type->name) : boost::json::value(nullptr);
    if (const auto driver = CardTypes::driverForThisMachine(type)) {
      row["driver"] = driver->name;
      row["driver_url"] = driver->url;
      row["driver_sha256"] = driver->sha256;
    }
    row["driver_installed"] = CardTypes::driverInstalled(type, libraries);
    row["card_state"] = reader.mute ? "mute" : (reader.cardPresent ? "ok" : "absent");
    // An empty or mute slot has no type either, hence the two extra tests: the hint is for a card
    // that answered but matched no table entry.
    if (reader.cardPresent && !reader.mute && !type) row["provider_hint_url"] = CardTypesConfig::kProviderListUrl;
    out.push_back(std::move(row));
  }
  return out;
}

} // namespace CardMonitor
