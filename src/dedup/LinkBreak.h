#pragma once

#include <QString>

#include "work/Work.h"

// Turns every multiply-linked file below dir into an independent copy; the count of the links
// broken in unlinkedCount, also when it was cancelled or some failed.
WorkStatus breakVersionLinks(const QString& dir, int* unlinkedCount, const Work& work = {});
