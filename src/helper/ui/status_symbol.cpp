/*
 * Maps each state mark to a coloured glyph as rich text; a value outside the enumeration gives an
 * empty string, so the label shows nothing.
 */
#include "status_symbol.h"

QString symbolText(StatusSymbol symbol) {
  switch (symbol) {
  case StatusSymbol::good: return QStringLiteral("<span style='color:#2e9d3a'>\u2714</span>");
  case StatusSymbol::warning: return QStringLiteral("<span style='color:#e07b00'>\u26a0</span>");
  case StatusSymbol::stopped: return QStringLiteral("<span style='color:#d0312d'>\u2716</span>");
  case StatusSymbol::missing: return QStringLiteral("<span style='color:#8a8a8a'>\u25cc</span>");
  }
  return {};
}
