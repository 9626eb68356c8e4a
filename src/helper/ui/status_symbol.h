#pragma once

#include <QString>

// The small coloured marks beside a state in the window: a glyph in a colour, as rich text.
enum class StatusSymbol {
  good,    // running service, ready card, installed extension (green check)
  warning, // port taken by something else, card not ready (orange triangle)
  stopped, // nothing answers (red cross)
  missing, // extension not installed (grey dashed circle)
};

// Rich text of the symbol, for a QLabel.
QString symbolText(StatusSymbol symbol);
