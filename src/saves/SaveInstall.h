#pragma once

#include "saves/SaveScan.h"
#include "work/Work.h"

#include <QDateTime>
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
    // On success: where the replaced old copy stays, to be shown to the user; empty when
    // nothing was replaced or only a copy the same as the new one (it went to the recycle bin).
    QString notice;
};

// How the save already at an installation's target compares with the copy that would replace
// it. A save's time here is the newest modification time of its files: play may have changed a
// region file after the last "main.ttw".
struct SaveReplacement {
    enum class Kind {
        NoTarget,  // nothing there (or nothing readable as a save)
        Same,      // the same files with the same sizes and times
        Older,     // the target's time is earlier than the source's
        Newer,     // the target's time is later: newer play would be replaced
        OtherSame, // the same time, other files or sizes: which is newer cannot be told
    };
    Kind kind = Kind::NoTarget;
    QDateTime targetTime;
    QDateTime sourceTime;
    // Each one's "main.ttw" time, the one the save table shows; invalid without that file.
    QDateTime targetSavedTime;
    QDateTime sourceSavedTime;
    // Replacing would throw away what may be the newer play: the user is asked first.
    bool isNewer() const { return kind == Kind::Newer || kind == Kind::OtherSame; }
};
SaveReplacement compareSaveReplacement(const QString& source, const QString& target);

// Copies source into target via a staging sibling and renames. kind names what is installed in
// the messages ("存档" or "世界"). The cancel token is read after every file; progress is
// reported after every file. Every file and folder is listed and copied through open folders
// (names kept exactly), flushed to disk, and the staging folder renamed ".<name>.ready-<time>"
// before the target is touched, so that a crash leaves what recoverSaveLeftovers puts back.
// A replaced old target that was the same as the source (SaveReplacement::Same) goes to the
// recycle bin; any other stays beside the target as "<name> (已替换 <time>)", never deleted, as
// does a same one the recycle bin refuses (result.notice says where).
SaveInstallResult installSaveDirectory(const QString& source, const QString& target,
                                       const QString& kind, const Work& work = {});

// Test seam: called at these points of every installation (null: nothing).
enum class SaveCopyPoint { BeforeRenames, BetweenRenames };
using SaveCopyHook = std::function<void(SaveCopyPoint)>;
void setSaveCopyHookForTest(SaveCopyHook hook);

class DirHandle;
// Renames parent's set-aside entry asideName to "<targetName> (已替换 <time>)" (or leaves it,
// unhidden, under its own name when that fails) and returns the text telling the user where it
// is; why says what went wrong before ("无法移到回收站（…）").
QString keepReplacedVisibly(const DirHandle& parent, const QString& asideName,
                            const QString& targetName, const QString& kind, const QString& why);

// parent + "/." + name + "." + tag + "-" + timestampNow(), with "_2", "_3", ... until free.
// Save installation names its staging and set-aside folders so; on Windows they are also hidden.
QString makeTemporarySibling(const QString& parent, const QString& name, const QString& tag);
// True for the names save installation and collection give their staging ("installing",
// "ready", "collecting") and set-aside ("replaced") folders, which are never saves of their own.
bool isTemporarySiblingName(const QString& name);

// Task body of "准备存档并启动": the world first (unless the target world already holds
// "main.ttw" or there is no world source; 0-15 %), then the save (15-100 %, or 0-100 %).
// The save step's outcome goes to result (may be null).
void prepareSaveForLaunch(TaskContext& context, const SaveInfo& save, const QString& targetSaveDir,
                          const QString& worldSource, const QString& targetWorldDir,
                          SaveInstallResult* result);
