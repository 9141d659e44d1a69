// The dedup step: linking a version against the base, verifying the base, breaking links, and
// the usage scan that follows them.

#include "ui/VersionPanel.h"

#include "dedup/Dedup.h"
#include "dedup/LibraryUsage.h"
#include "dedup/LinkBreak.h"
#include "dedup/Manifest.h"
#include "dedup/Usage.h"
#include "fs/Paths.h"
#include "library/VersionRules.h"
#include "ui/Dialogs.h"
#include "ui/TaskBar.h"
#include "ui/Workspace.h"

#include <QFileInfo>

namespace {

// The first `shown` lines, then one line naming how many were left out.
QString limitedLines(const QStringList& lines, int shown, const QString& omittedLine) {
    // With 12 lines and shown at 5, the result is five lines and omittedLine with 7 in place of
    // its %1.
    if (lines.size() <= shown)
        return lines.join(QLatin1Char('\n'));
    QStringList kept = lines.mid(0, shown);
    kept.append(omittedLine.arg(lines.size() - shown));
    return kept.join(QLatin1Char('\n'));
}

// The files the analysis left alone because their data is not on this disk.
QString notLocalNote(const DedupPlan& plan) {
    // Callers append the result without a test: it is empty when there is nothing to tell, and
    // otherwise brings its own blank line.
    if (plan.notLocal.isEmpty())
        return QString();
    return QStringLiteral("\n\n%1 个文件的数据不在本地（如 OneDrive 仅在线文件），未读取，也不会"
                          "链接：\n%2")
        .arg(QString::number(plan.notLocal.size()),
             limitedLines(plan.notLocal, 5, QStringLiteral("... 其余 %1 个已省略")));
}

// Up to ten labels joined, then how many more.
QString limitedNames(const QStringList& names) {
    constexpr int kShown = 10;
    if (names.size() <= kShown)
        return names.join(QStringLiteral("、"));
    // The number here is the total, not the rest as in limitedLines: 13 names show ten of them and
    // then 13.
    return QStringLiteral("%1 等 %2 个版本")
        .arg(names.mid(0, kShown).join(QStringLiteral("、")), QString::number(names.size()));
}

// What the body in breakLinksOf returns; how it ended travels separately through context.finish.
struct Unlinking {
    int unlinked = 0;
};

// What the body in verifySelectedBase returns. sharing stays empty unless the check itself was
// done.
struct BaseCheck {
    ManifestCheck check;
    QStringList sharing; // folders of the versions sharing a drifted file
};

} // namespace

// Runs in two tasks with a question between them: the analysis makes a plan, its callback shows
// the figures and asks, and only after a yes and a second look for a running game does
// applyDedupPlan get the plan.
void VersionPanel::dedupSelectedVersion() {
    const QString title = QStringLiteral("去重");
    const VersionLibrary& library = workspace->library();
    const QString id = selectedVersionId();
    const LinkVerdict verdict = checkLinkStep(library, LinkStep::Dedup, id);
    if (!verdict.allowed) {
        dialogs->warning(boxParent, title, verdict.refusal);
        return;
    }
    // Both dereferences rely on the verdict above having been allowed. The values are copied
    // because the library can be switched while the task runs, which would leave pointers into it
    // dangling.
    const VersionInfo base = *library.baseVersion();
    const VersionInfo version = *library.findVersionById(id);

    DedupOptions analysis;
    analysis.excludes = workspace->config().excludes;
    // The same path verifySelectedBase reads later; its message sends the user to this analysis
    // when the manifest does not exist yet.
    analysis.baseManifest = manifestPath(workspace->config().versionRoot, base.id);
    analysis.sourceManifest = manifestPath(workspace->config().versionRoot, version.id);
    tasks->run<DedupPlan>(
        QStringLiteral("分析去重"),
        [analysis, base, version](TaskContext& context) {
            DedupPlan plan = analyzeDedup(version.path, base.path, analysis, context);
            // The status has to be handed over explicitly: taskOutcome takes a body that set no
            // end, and was not asked to cancel, as done, so a failed analysis would otherwise pass
            // for a finished one.
            context.finish(plan.status());
            return plan;
        },
        [this, base, version](const TaskOutcome& outcome, const DedupPlan& plan) {
            if (outcome.failed())
                dialogs->warning(boxParent, QStringLiteral("去重分析失败"), outcome.error);
            // A cancel gets here without a box and ends the step silently; only a failure has been
            // shown above.
            if (!outcome.done())
                return;
            // With nothing to link there is no question; the counts tell the user why, for
            // instance that the files are already shared or differ from the base.
            if (plan.items.isEmpty()) {
                dialogs->information(
                    boxParent, QStringLiteral("去重分析"),
                    QStringLiteral("没有可共享的文件。\n\n相同文件：0\n已共享：%1\n内容不同：%2\n"
                                   "基准中缺失：%3\n哈希失败：%4")
                            .arg(QString::number(plan.alreadySharedCount),
                                 QString::number(plan.differentCount),
                                 QString::number(plan.missingInBaseCount),
                                 QString::number(plan.hashFailedCount)) +
                        notLocalNote(plan));
                return;
            }
            // The note about files not on this disk fills %8 directly after %7, so an empty note
            // leaves no gap. As all eight values go in with one arg call, a "%1" inside a label or
            // path is not replaced.
            const QString question =
                // Each version with its folder: two labels alone may look alike.
                QStringLiteral(
                    "基准：%1\n目标：%2\n\n可共享文件：%3 个\n预计节省：%4\n已共享：%5，"
                    "内容不同：%6，基准缺失：%7%8\n\n执行后目标版本中这些文件将与基准共用"
                    "同一份数据。是否继续？")
                    .arg(QStringLiteral("%1（%2）").arg(base.label, base.path),
                         QStringLiteral("%1（%2）").arg(version.label, version.path),
                         QString::number(plan.shareableCount), formatSize(qint64(plan.bytesSaved)),
                         QString::number(plan.alreadySharedCount),
                         QString::number(plan.differentCount),
                         QString::number(plan.missingInBaseCount), notLocalNote(plan));
            if (!dialogs->confirm(boxParent, QStringLiteral("确认去重"), question))
                return;
            // The game may have been started while the analysis ran.
            const QString running = runningGameRefusal(version, FolderAction::Dedup);
            if (!running.isEmpty()) {
                dialogs->warning(boxParent, QStringLiteral("去重"), running);
                return;
            }
            applyDedupPlan(plan);
        });
}

// Expects a plan the user has already agreed to and asks nothing itself. The worker captures the
// plan by value, because the reference belongs to the caller's callback and may be gone before the
// pool gets to the work.
void VersionPanel::applyDedupPlan(const DedupPlan& plan) {
    tasks->run<DedupApplyResult>(
        QStringLiteral("执行去重"),
        [plan](TaskContext& context) {
            DedupApplyResult result = applyDedup(plan, context);
            context.finish(result.status());
            return result;
        },
        [this](const TaskOutcome&, const DedupApplyResult& result) {
            // Shown also after a cancel: some files may already be linked.
            const QString saved = formatSize(qint64(result.bytesSaved));
            // Files skipped at the link limit are counted apart from the failed ones, so this note
            // is added to the success box as well as to the error box.
            const QString skipped =
                result.linkLimitCount == 0
                    ? QString()
                    : QStringLiteral("\n\n%1 个文件已跳过（保留独立副本）：\n%2")
                          .arg(QString::number(result.linkLimitCount),
                               limitedLines(result.skipped, 5,
                                            QStringLiteral("... 其余 %1 条已省略")));
            // The result's own ok picks the box; the task's outcome is left unnamed and unused.
            if (result.ok) {
                dialogs->information(boxParent, QStringLiteral("去重完成"),
                                     QStringLiteral("已共享 %1 个文件，节省 %2。")
                                             .arg(QString::number(result.linkedCount), saved) +
                                         skipped);
            } else {
                // Busy files are the ones a second run after closing the program links.
                const QString busy =
                    result.busyCount == 0
                        ? QString()
                        : QStringLiteral("\n其中 %1 个文件正被其他程序使用：关闭该程序后再次"
                                         "“去重”即可完成。")
                              .arg(QString::number(result.busyCount));
                dialogs->warning(
                    boxParent, QStringLiteral("去重完成但有错误"),
                    QStringLiteral("成功：%1\n失败：%2\n节省：%3%4\n\n%5")
                            .arg(QString::number(result.linkedCount),
                                 QString::number(result.failedCount), saved, busy,
                                 limitedLines(result.errors, 10,
                                              QStringLiteral("... 其余 %1 条已省略"))) +
                        skipped);
            }
            // Follows both boxes, since even a run with errors may have linked files and so
            // changed how much each version takes.
            scanStatistics();
        });
}

// Checks the library's base version, whichever row is selected, against the manifest written
// earlier. The body compares the files and then looks for versions sharing the changed ones; the
// callback records the count and tells the user what to do next.
void VersionPanel::verifySelectedBase() {
    const QString title = QStringLiteral("校验基准");
    const VersionInfo* basePtr = workspace->library().baseVersion();
    if (!basePtr) {
        dialogs->warning(boxParent, title, QStringLiteral("尚未设置基准版本。"));
        return;
    }
    // Only copies of the path and id go further: basePtr points into the library and must not
    // reach the task's lambdas.
    const QString basePath = basePtr->path;
    const QString manifest = manifestPath(workspace->config().versionRoot, basePtr->id);
    // Without a manifest there is nothing to compare with, so this ends as information and not as
    // drift.
    if (!QFileInfo(manifest).isFile()) {
        dialogs->information(
            boxParent, title,
            QStringLiteral("尚未生成基准文件清单。\n请先对另一个版本执行一次“去重”分析。"));
        return;
    }
    // The other versions, to name those that share a drifted file.
    QStringList others;
    // Parallel to others: the same index is the same version in both. The callback turns paths
    // back into labels this way, so the two must be filled together.
    QStringList labels;
    for (const VersionInfo& version : workspace->library().versions) {
        // The base is left out, as it would otherwise be listed as sharing files with itself;
        // versions whose folder is gone have nothing to compare.
        if (version.exists && version.id != basePtr->id) {
            others.append(version.path);
            labels.append(version.label);
        }
    }

    tasks->run<BaseCheck>(
        title,
        [basePath, manifest, others](TaskContext& context) {
            BaseCheck result;
            result.check = verifyManifest(basePath, manifest, context);
            // The search through the other versions needs the list of drifts, so it is run only
            // after a check that was done, and it gets the cancel token to stop on request.
            if (result.check.status.done())
                result.sharing =
                    versionsSharingDrift(basePath, result.check.drifts, others, context.cancel);
            context.finish(result.check.status);
            return result;
        },
        [this, title, basePath, others, labels](const TaskOutcome& outcome,
                                                const BaseCheck& result) {
            if (outcome.failed())
                dialogs->warning(boxParent, QStringLiteral("校验基准失败"), outcome.error);
            if (!outcome.done())
                return;
            // Set before the table is refilled, and also for zero drifts, so that a check without
            // findings overwrites the count of an earlier one. The path kept beside it tells which
            // base the count belongs to.
            baseDrift = {basePath, int(result.check.drifts.size())};
            fillVersionTable(QString());
            if (result.check.drifts.isEmpty()) {
                dialogs->information(boxParent, title,
                                     QStringLiteral("清单共 %1 项，未发现漂移。")
                                         .arg(QString::number(result.check.entryCount)));
                return;
            }
            QStringList lines;
            for (const ManifestDrift& drift : result.check.drifts)
                lines.append(QStringLiteral("%1：%2").arg(drift.path, drift.reason));
            QStringList sharing;
            // The lookup compares strings, so it needs the paths exactly as they were passed in.
            // For an unknown path indexOf gives -1, and value then returns an empty label where at
            // would be out of range.
            for (const QString& path : result.sharing)
                sharing.append(labels.value(others.indexOf(path)));
            // Step 2 of the advice depends on the search: with no sharing version there is nothing
            // to unlink, otherwise up to ten of them are named.
            const QString unlink =
                sharing.isEmpty()
                    ? QStringLiteral("2. 没有其他版本与基准共用这些文件，无需解除链接。")
                    : QStringLiteral("2. 对共用这些文件的版本执行“解除链接”，使它们不再随基准"
                                     "改变：%1。")
                          .arg(limitedNames(sharing));
            // The heading gives the full count while the list is cut: 35 drifts show 35 in the
            // text, 20 lines and a last line for the other 15.
            dialogs->warning(
                boxParent, QStringLiteral("基准漂移"),
                QStringLiteral("检测到 %1 个文件与清单不一致。\n基准被修改会影响所有共享这些文件"
                               "的版本。\n\n%2\n\n接下来：\n1. 恢复这些文件（或确认改动无误）"
                               "后，再次“校验基准”。\n%3")
                    .arg(QString::number(result.check.drifts.size()),
                         limitedLines(lines, 20, QStringLiteral("... 其余 %1 项已省略")), unlink));
        });
}

// Measures first, then asks, then leaves the work to breakLinksOf. A running game is looked for
// twice, before measuring and again after the yes, because both the count and the question take
// time.
void VersionPanel::breakLinksSelectedVersion() {
    const QString title = QStringLiteral("解除链接");
    const VersionInfo* selected = selectedVersion();
    if (!selected || !selected->exists) {
        dialogs->warning(boxParent, title, QStringLiteral("请选择一个存在的版本。"));
        return;
    }
    // Copied because the callbacks use it long after this method has returned, when the selection
    // or the library may be another.
    const VersionInfo version = *selected;
    const QString running = runningGameRefusal(version, FolderAction::BreakLinks);
    if (!running.isEmpty()) {
        dialogs->warning(boxParent, title, running);
        return;
    }
    // First what it takes: the question names it, and a volume without the room is refused.
    const QString path = version.path;
    tasks->run<LinkBreakNeed>(
        QStringLiteral("计算解除链接所需空间"),
        [path](TaskContext& context) {
            LinkBreakNeed need = measureLinkBreak(path, context);
            context.finish(need.status);
            return need;
        },
        [this, title, version](const TaskOutcome& outcome, const LinkBreakNeed& need) {
            if (outcome.failed())
                dialogs->warning(boxParent, QStringLiteral("解除链接失败"), outcome.error);
            if (!outcome.done())
                return;
            // Tested before the room on the volume: without linked files no copy is made, so free
            // space does not matter.
            if (need.nothingLinked()) {
                dialogs->information(
                    boxParent, title,
                    QStringLiteral("版本 %1 中没有链接数大于 1 的文件，无需解除链接。")
                        .arg(version.label));
                return;
            }
            // An empty refusal means the work may go on; any text ends the step before the
            // question is put.
            if (const QString refusal = need.refusal(); !refusal.isEmpty()) {
                dialogs->warning(boxParent, title, refusal);
                return;
            }
            // A negative freeBytes means the free space could not be read; the reason is then
            // shown instead, and the user can still decide. Each form brings its own punctuation,
            // since %4 follows the text before it without a gap.
            const QString room =
                need.freeBytes < 0
                    ? QStringLiteral("（%1）").arg(need.freeSpaceError)
                    : QStringLiteral("，所在卷可用 %1").arg(formatSize(need.freeBytes));
            if (!dialogs->confirm(
                    boxParent, title,
                    QStringLiteral("将把版本 %1 中所有链接数大于 1 的文件（%2 个）复制为独立副本。"
                                   "\n\n这会恢复该版本的独立性，但需要额外 %3 磁盘空间%4，"
                                   "并可能需要较长时间。\n是否继续？")
                        .arg(version.label, QString::number(need.linkedFiles),
                             formatSize(need.bytesNeeded), room)))
                return;
            // The game may have been started while the links were counted.
            const QString running = runningGameRefusal(version, FolderAction::BreakLinks);
            if (!running.isEmpty()) {
                dialogs->warning(boxParent, title, running);
                return;
            }
            breakLinksOf(version.path);
        });
}

// Starts at once, so question and checks are up to the caller. It takes only the path, and the
// lambda keeps its own copy of it.
void VersionPanel::breakLinksOf(const QString& path) {
    const QString title = QStringLiteral("解除链接");
    tasks->run<Unlinking>(
        title,
        [path](TaskContext& context) {
            Unlinking result;
            // The count is written through the pointer while the call runs, before its status
            // reaches finish, so result is filled by the time it is returned.
            context.finish(breakVersionLinks(path, &result.unlinked, context));
            return result;
        },
        [this, title](const TaskOutcome& outcome, const Unlinking& result) {
            // The three ends differ only in what is shown: done gives the count, a failure its
            // text, a cancel nothing. Each of them leads to a new scan.
            if (outcome.done()) {
                dialogs->information(boxParent, title,
                                     QStringLiteral("已解除 %1 个文件的链接。")
                                         .arg(QString::number(result.unlinked)));
                scanStatistics();
                return;
            }
            if (outcome.failed())
                dialogs->warning(boxParent, QStringLiteral("解除链接失败"), outcome.error);
            // Files unlinked before the cancel or the failure take space of their own now; the
            // count of those is not known here, so the figures are measured again.
            scanStatistics();
        });
}

// Measures all existing versions together, even when only one has changed, because links tie their
// figures to each other: once A breaks a link it shared with B alone, the data B keeps belongs to
// B only.
void VersionPanel::scanStatistics() {
    const VersionLibrary& library = workspace->library();
    QStringList paths;
    for (const VersionInfo& version : library.versions) {
        if (version.exists)
            paths.append(version.path);
    }
    // With no existing version no task is started, and the totals shown before stay as they are.
    if (paths.isEmpty())
        return;

    // A copy of the root as it is now; the reference to the library would show the new root after
    // a switch, and the comparison in the callback would find no difference.
    const QString scannedRoot = library.root;
    tasks->run<UsageStats>(
        QStringLiteral("统计版本占用"),
        [paths](TaskContext& context) {
            UsageStats stats = scanUsage(paths, context);
            context.finish(stats.status());
            return stats;
        },
        [this, scannedRoot](const TaskOutcome& outcome, const UsageStats& stats) {
            // Sent as a status message and not as a box, so a scan that follows another step by
            // itself doesn't stop the user with a further dialog.
            if (outcome.failed())
                Q_EMIT statusMessage(QStringLiteral("统计失败：%1").arg(outcome.error), 8000);
            if (!outcome.done())
                return;
            // The settings dialog may have switched libraries while the scan ran; its figures
            // belong to the old one.
            if (!sameDirectory(scannedRoot, workspace->library().root))
                return;
            // Filled inside the lambda through a reference and read right after, so updateLibrary
            // has to run the lambda before it returns.
            UsageTotals totals;
            workspace->updateLibrary(
                [&](VersionLibrary& library) { totals = applyUsageStats(stats, &library); });
            workspace->writeLibraryInBackground();
            workspace->setTotals(totals, stats.exclusiveByVersion);
            // Comes last, so that whoever reacts to it finds both the updated library and the new
            // totals.
            Q_EMIT stateChanged();
        });
}
