#pragma once

#include <QStringView>
#include <limits>

// User-perceived characters (grapheme clusters), as text length limits count
// them: "é" written as e + accent is one, so is a flag of two code points.
namespace Graphemes {

// Counted at most up to limit + 1, so a long text costs no more than the limit.
qsizetype count(QStringView text, qsizetype limit = std::numeric_limits<qsizetype>::max() - 1);

} // namespace Graphemes
