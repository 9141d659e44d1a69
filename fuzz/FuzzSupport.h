#pragma once

// Shared by the fuzz targets: one application object, a scratch folder, writing an input to a
// file. Built into libFuzzer targets (clang, -DQUILL_FUZZ=ON) and into the replay programs of
// the normal test suite, which run every stored input once.

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace FuzzSupport {

// A folder of this process, under the temporary folder, emptied at start.
inline const QString& scratchDir() {
    static const QString dir = [] {
        const QString path =
            QDir::tempPath() +
            QStringLiteral("/quill-fuzz-%1").arg(QCoreApplication::applicationPid());
        QDir(path).removeRecursively();
        QDir().mkpath(path);
        // libFuzzer ends with exit(): the folder goes with it (a crash leaves it for a look).
        // Its own copy of the path, as this static is destroyed before the handler runs.
        static const QString* kept = new QString(path);
        std::atexit([] { QDir(*kept).removeRecursively(); });
        return path;
    }();
    return dir;
}

inline void writeBytes(const QString& path, const uint8_t* data, size_t size) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        std::abort();
    file.write(reinterpret_cast<const char*>(data), qint64(size));
}

inline QByteArray readBytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

inline QByteArray bytes(const uint8_t* data, size_t size) {
    return QByteArray(reinterpret_cast<const char*>(data), qsizetype(size));
}

// A failed property: abort, so that libFuzzer keeps the input and the replay test fails.
inline void require(bool condition, const char* what) {
    if (!condition) {
        qCritical("property broken: %s", what);
        std::abort();
    }
}

} // namespace FuzzSupport

// Every target defines these two.
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv);
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

// The application object the parsers' Qt parts need, made once.
#define QUILL_FUZZ_INIT(setup)                                                                     \
    extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {                                 \
        static QCoreApplication* app = new QCoreApplication(*argc, *argv);                         \
        Q_UNUSED(app);                                                                             \
        QCoreApplication::setOrganizationName(QStringLiteral("Vexlowmere"));                       \
        QCoreApplication::setApplicationName(QStringLiteral("Quillborne"));                        \
        setup;                                                                                     \
        return 0;                                                                                  \
    }
