#pragma once

#include <QString>
#include <QtGlobal>

// A record of the file reads hashFile makes, for replaying them against a disk model. Off unless
// a driver turns it on; then every read is one line: path, offset, length, nanoseconds since the
// trace began, thread number.

void startReadTrace();
bool readTraceOn();
// Called by the hashing code after each read.
void traceRead(const QString& path, qint64 offset, qint64 length);
// Writes what was recorded as tab-separated lines and ends the trace.
bool writeReadTrace(const QString& file, QString* error = nullptr);
