#pragma once

#include <QList>
#include <QPair>
#include <QRegularExpression>
#include <QString>

// A progress text without its clock-bound parts (speed, time left): the bytes and files figures
// are exact, the rest depends on how fast the machine ran.
inline QString withoutClock(QString text) {
    static const QRegularExpression clockPart(QStringLiteral("，[^，]*/s(?=，|$)|，剩余约 [^，]*"));
    return text.remove(clockPart);
}

inline QList<QPair<int, QString>> withoutClock(QList<QPair<int, QString>> log) {
    for (auto& entry : log)
        entry.second = withoutClock(entry.second);
    return log;
}
