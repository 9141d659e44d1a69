/*
 * Both queries try the fault hook first and reach the platform backend only when no fault fires.
 */
#include "fs/Devices.h"

#include "fs/FsBackend.h"

DiskKind diskKindOf(const QString& path) {
    quint32 code = 0;
    DiskKind kind = DiskKind::Unknown;
    if (takeFsFault(FsOp::DeviceQuery, &code) || !fsbackend::diskKind(path, &kind, &code))
        return DiskKind::Unknown;
    return kind;
}

bool readPhysicalPosition(const QString& path, PhysicalPosition* position, quint32* errorCode) {
    *position = PhysicalPosition();
    quint32 code = 0;
    // On failure the position is reset again, so known stays false whatever the backend wrote
    // before failing.
    if (takeFsFault(FsOp::Extents, &code) || !fsbackend::physicalPosition(path, position, &code)) {
        *position = PhysicalPosition();
        if (errorCode)
            *errorCode = code;
        return false;
    }
    return true;
}
