#pragma once

#include <QIcon>

// The program's icon from its resources, 16 to 256 px: the window icon on every platform (the
// same picture as the Windows exe's icon and the Linux desktop entry's).
QIcon programIcon();
