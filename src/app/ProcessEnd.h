#pragma once

// The last call of a program's main(), once the window, the lock and the application object are
// destroyed (settings, library, window state and log are written and closed by then).
// On Windows the process ends right here, without the DLLs' detach: ExitProcess first stops every
// other thread wherever it is, and libstdc++'s clean-up of its thread_local key at detach can then
// wait forever for a winpthreads lock such a thread held, leaving an invisible process that keeps
// the program's DLLs in use. Elsewhere it returns exitCode for main to return.
int endProcess(int exitCode);
