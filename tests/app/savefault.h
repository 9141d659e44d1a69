#pragma once

// Ways to make a save fail for real, for tests of "a failed save keeps the old file". Running as
// root (as CI does) ignores file modes, so the immutable flag is used there; a read-only folder
// serves for everyone else.

#include "quilltest.h"

#include <QFile>
#include <QProcess>
#include <QString>

#ifndef Q_OS_WIN
#include <csignal>
#include <sys/resource.h>
#endif

namespace SaveFault {

enum Kind {
    ImmutableFile, // the target cannot be replaced: QSaveFile refuses to open
    ImmutableDir,  // nothing can be created beside it: opening the writer fails
    ReadOnlyDir,   // as ImmutableDir, through the mode bits (ineffective for root)
    FileSizeLimit, // writes beyond a few bytes fail (RLIMIT_FSIZE): the commit fails
};

inline bool chattr(const QString& flag, const QString& path) {
    QProcess process;
    process.start(QStringLiteral("chattr"), {flag, path});
    return process.waitForFinished(10000) && process.exitStatus() == QProcess::NormalExit &&
           process.exitCode() == 0;
}

// Applies the fault on construction and lifts it on destruction, so the temporary folder can be
// removed even when a check fails in between. `skipReason` is set when the fault cannot be made.
class Guard {
public:
    Guard(Kind kind, const QString& file, const QString& dir) : m_kind(kind) {
        switch (kind) {
        case ImmutableFile:
        case ImmutableDir:
            m_path = kind == ImmutableFile ? file : dir;
#ifdef Q_OS_WIN
            m_skipReason = QStringLiteral("the immutable flag is Linux's (chattr +i)");
            break;
#endif
            if (!QuillTest::isRoot())
                m_skipReason = QStringLiteral("setting the immutable flag needs root");
            else if (!chattr(QStringLiteral("+i"), m_path))
                m_skipReason = QStringLiteral("chattr +i is not available on this file system");
            else
                m_applied = true;
            break;
        case FileSizeLimit:
#ifdef Q_OS_WIN
            m_skipReason = QStringLiteral("no file size limit on Windows");
#else
            if (getrlimit(RLIMIT_FSIZE, &m_limit) == 0) {
                rlimit small = m_limit;
                small.rlim_cur = 16;
                m_oldHandler = std::signal(SIGXFSZ, SIG_IGN);
                m_applied = setrlimit(RLIMIT_FSIZE, &small) == 0;
            }
            if (!m_applied)
                m_skipReason = QStringLiteral("cannot lower the file size limit");
#endif
            break;
        case ReadOnlyDir:
            m_path = dir;
#ifdef Q_OS_WIN
            m_skipReason = QStringLiteral("Windows ignores the read-only attribute of folders");
            break;
#endif
            if (QuillTest::isRoot()) {
                m_skipReason = QStringLiteral("root ignores a read-only folder");
            } else {
                m_permissions = QFile::permissions(dir);
                m_applied = QFile::setPermissions(dir, QFile::ReadOwner | QFile::ExeOwner);
                if (!m_applied)
                    m_skipReason = QStringLiteral("cannot make the folder read-only");
            }
            break;
        }
    }
    ~Guard() {
        if (!m_applied)
            return;
        switch (m_kind) {
        case ReadOnlyDir:
            QFile::setPermissions(m_path, m_permissions);
            break;
        case FileSizeLimit:
#ifndef Q_OS_WIN
            setrlimit(RLIMIT_FSIZE, &m_limit);
            std::signal(SIGXFSZ, m_oldHandler);
#endif
            break;
        default:
            chattr(QStringLiteral("-i"), m_path);
        }
    }
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;

    QString skipReason() const {
        return m_skipReason;
    }

private:
    Kind m_kind;
    QString m_path;
    QString m_skipReason;
    QFile::Permissions m_permissions;
    bool m_applied = false;
#ifndef Q_OS_WIN
    rlimit m_limit{};
    void (*m_oldHandler)(int) = SIG_DFL;
#endif
};

// Runs save() with the fault applied and lifted again; false (with the reason) when the fault
// cannot be made here, and the caller skips.
template <typename Save>
bool runUnder(Kind kind, const QString& file, const QString& dir, Save save, QString* skipReason) {
    const Guard fault(kind, file, dir);
    *skipReason = fault.skipReason();
    if (!skipReason->isEmpty())
        return false;
    save();
    return true;
}

} // namespace SaveFault
