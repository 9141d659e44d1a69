#pragma once

#include "work/Work.h"

// How a task ended: the status its body ended with (done, failed with text, cancelled).
using TaskOutcome = WorkStatus;
