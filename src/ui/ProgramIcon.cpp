#include "ui/ProgramIcon.h"

#include <QString>

QIcon programIcon() {
    // The resources sit in a static library: only a call keeps them in the program.
    Q_INIT_RESOURCE(quillborne);
    QIcon icon;
    for (const int size : {16, 24, 32, 48, 64, 128, 256})
        icon.addFile(QStringLiteral(":/icons/quillborne-%1.png").arg(size), QSize(size, size));
    return icon;
}
