#pragma once

#include <QString>

#include <atomic>
#include <functional>

using ProgressFn = std::function<void(int, const QString&)>;

// Turns every multiply-linked file below dir into an independent copy.
bool breakVersionLinks(const QString& dir, const std::atomic_bool* cancelFlag,
                       const ProgressFn& progress, int* unlinkedCount, QString* error);
