#pragma once

#include "saves/SaveScan.h"
#include "work/Work.h"

#include <QString>
#include <QtGlobal>

#include <atomic>
#include <functional>

struct TaskContext;

// Installing a save or world directory as a whole: the target is either fully replaced by a
// complete copy or left as it was.

struct SaveInstallResult {
    bool ok = false;
    bool cancelled = false;
    QString error; // ready to show when neither ok nor cancelled
    qint32 filesCopied = 0;
    qint64 bytesCopied = 0;

    WorkStatus status() const {
        return ok          ? WorkStatus::success()
               : cancelled ? WorkStatus::cancel()
                           : WorkStatus::failure(error);
    }
};

// Copies source into target via a staging sibling and renames. kind names what is installed in
// the messages ("存档" or "世界"). The cancel token is read before every file; progress is
// reported after every file. A replaced old target goes to the recycle bin (or stays beside
// the target under its ".replaced-" name when that fails).
SaveInstallResult installSaveDirectory(const QString& source, const QString& target,
                                       const QString& kind, const Work& work = {});

// parent + "/." + name + "." + tag + "-" + timestampNow(), with "_2", "_3", ... until free.
// Save installation names its staging and set-aside folders so; on Windows they are also hidden.
QString makeTemporarySibling(const QString& parent, const QString& name, const QString& tag);
// True for the names save installation gives its staging ("installing") and set-aside
// ("replaced") folders, which are never saves of their own.
bool isTemporarySiblingName(const QString& name);

// Task body of "准备存档并启动": the world first (unless the target world already holds
// "main.ttw" or there is no world source; 0-15 %), then the save (15-100 %, or 0-100 %).
// The save step's outcome goes to result (may be null).
void prepareSaveForLaunch(TaskContext& context, const SaveInfo& save, const QString& targetSaveDir,
                          const QString& worldSource, const QString& targetWorldDir,
                          SaveInstallResult* result);
