#pragma once

#include <QString>
#include <QtGlobal>

// What the disk under a path is like, and where a file lies on it: the analysis reads a
// rotating disk in one stream, in the order the files lie, and a solid-state disk with many
// readers at once.

enum class DiskKind : quint8 {
    Unknown, // could not be told (network, virtual or stacked devices the system says nothing of)
    SolidState, // no seek penalty
    Rotating,   // a seek costs milliseconds
};

// The kind of the physical disk(s) holding the file system of path. Linux: the "rotational"
// flag in sysfs of the file system's device, followed from a partition to its disk and from a
// device-mapper or md device to the disks below it (rotating when any of them rotates); tmpfs
// and ramfs are solid state. Windows: IOCTL_STORAGE_QUERY_PROPERTY,
// StorageDeviceSeekPenaltyProperty, of the volume. Unknown on any failure (the fault hook's
// FsOp::DeviceQuery included).
DiskKind diskKindOf(const QString& path);

#ifndef Q_OS_WIN
// The sysfs diskKindOf reads below ("/sys"); tests point it at a fixture tree. Not thread-safe:
// set it before any query.
void setSysfsRoot(const QString& root);
#endif

// Where a file's data starts on its volume, as an ordering key: files read in ascending order
// are read front to back. Linux: FIEMAP's first extent, in bytes. Windows:
// FSCTL_GET_RETRIEVAL_POINTERS's first extent, its logical cluster number. known is false for a
// file with no place of its own (empty, data kept in its inode or MFT record, not yet
// allocated).
struct PhysicalPosition {
    quint64 offset = 0;
    bool known = false;
};
// False with the platform's code when the file cannot be opened or the file system does not
// tell (tmpfs, many network file systems), or through the fault hook (FsOp::Extents).
bool readPhysicalPosition(const QString& path, PhysicalPosition* position,
                          quint32* errorCode = nullptr);
