#pragma once

#include <QRegularExpression>

// For function-local statics: the pattern is compiled inside the (thread-safe) static
// initialisation, once per process, instead of lazily by whichever thread matches first.
inline QRegularExpression
compiledRegex(const QString& pattern,
              QRegularExpression::PatternOptions options = QRegularExpression::NoPatternOption) {
    QRegularExpression re(pattern, options);
    re.optimize();
    return re;
}
