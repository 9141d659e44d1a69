#pragma once

#include "tasks/TaskRunner.h"

#include <QString>
#include <QtGlobal>

#include <atomic>
#include <functional>
#include <memory>

// Snapshot import: a plain file-by-file copy of a complete game directory into a new folder of
// the version root. Registration of the copy happens afterwards on the GUI thread.

struct ImportResult {
    bool ok = false;        // every file was copied
    bool cancelled = false; // stopped on request
    QString error;          // ready-to-show text when neither ok nor cancelled
    qint32 fileCount = 0;   // files copied so far
    qint64 totalBytes = 0;  // sum of the copied source files' sizes
    QString steamBuildId;
    QString steamBetaKey;

    WorkStatus status() const {
        return ok          ? WorkStatus::success()
               : cancelled ? WorkStatus::cancel()
                           : WorkStatus::failure(error);
    }
};

// Copies the regular, non-hidden files and all non-hidden folders of `source` into `target`,
// which must not exist yet. On failure or cancellation `target` is removed again. Runs on a
// worker thread; touches nothing but the file system.
ImportResult importSnapshot(const QString& source, const QString& target, const Work& work = {});

// The import task's body: runs importSnapshot with the context's cancel token and progress,
// stores the outcome in `result` and ends the task with its status.
void runImportTask(TaskContext& context, const QString& source, const QString& target,
                   ImportResult& result);
// The same as a TaskBody holding copies of the paths and a share of the result record.
TaskBody importTaskBody(const QString& source, const QString& target,
                        std::shared_ptr<ImportResult> result);
