/*
 * Flushes all C output streams first, since TerminateProcess discards whatever they still buffer.
 */
#include "app/ProcessEnd.h"

#include <cstdio>

#ifdef _WIN32
#include <windows.h>
#endif

int endProcess(int exitCode) {
    std::fflush(nullptr);
#ifdef _WIN32
    TerminateProcess(GetCurrentProcess(), static_cast<UINT>(exitCode));
#endif
    return exitCode;
}
