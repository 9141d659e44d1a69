#include "ui/MainWindow.h"

#include "dedup/Dedup.h"
#include "dedup/Manifest.h"
#include "dedup/Usage.h"
#include "fs/Paths.h"
#include "library/GameDir.h"
#include "library/VersionLibrary.h"
#include "ui/Dialogs.h"

#include <QFileInfo>
#include <QStatusBar>

#include <memory>

namespace {

// The first `shown` lines, then one line naming how many were left out.
QString limitedLines(const QStringList& lines, int shown, const QString& omittedLine) {
    if (lines.size() <= shown)
        return lines.join(QLatin1Char('\n'));
    QStringList kept = lines.mid(0, shown);
    kept.append(omittedLine.arg(lines.size() - shown));
    return kept.join(QLatin1Char('\n'));
}

// Forwards a lower layer's progress to the running task.
std::function<void(int, const QString&)> forwardTo(const TaskContext& context) {
    return [&context](int percent, const QString& text) { context.reportProgress(percent, text); };
}

} // namespace

void MainWindow::dedupSelectedVersion() {
    const QString title = QStringLiteral("去重");
    const VersionInfo* basePtr = library.baseVersion();
    if (!basePtr || !basePtr->exists) {
        dialogs->warning(this, title, QStringLiteral("请先指定一个存在且完整的基准版本。"));
        return;
    }
    const VersionInfo* selected = library.findVersionById(selectedVersionId());
    if (!selected) {
        dialogs->warning(this, title, QStringLiteral("请先在版本表中选择一个非基准版本。"));
        return;
    }
    const VersionInfo base = *basePtr;
    const VersionInfo version = *selected;
    if (version.id == base.id) {
        dialogs->warning(this, title,
                         QStringLiteral("不能对基准版本自身执行去重，请选择其他版本。"));
        return;
    }
    if (version.volatileSource) {
        dialogs->warning(this, title, QStringLiteral("该版本位于 Steam 管理范围，不能参与去重。"));
        return;
    }
    if (!version.exists) {
        dialogs->warning(this, title, QStringLiteral("版本目录不存在：%1").arg(version.path));
        return;
    }
    QString missing;
    if (!isCompleteGameDir(version.path, &missing) || !isCompleteGameDir(base.path, &missing)) {
        dialogs->warning(this, title, QStringLiteral("目录不完整：%1").arg(missing));
        return;
    }
    QString error;
    if (!requireNtfs(version.path, &error) || !requireSameVolume(version.path, base.path, &error)) {
        dialogs->warning(this, title, error);
        return;
    }

    const QString baseManifest = manifestPath(config.versionRoot, base.id);
    const QString sourceManifest = manifestPath(config.versionRoot, version.id);
    const QStringList excludes = config.excludes;
    auto plan = std::make_shared<DedupPlan>();
    runTask(
        QStringLiteral("分析去重"),
        [plan, base, version, excludes, baseManifest, sourceManifest](TaskContext& context) {
            DedupOptions options;
            options.excludes = excludes;
            options.baseManifest = baseManifest;
            options.sourceManifest = sourceManifest;
            options.cancelFlag = context.cancelFlag;
            options.progress = forwardTo(context);
            *plan = analyzeDedup(version.path, base.path, options);
            if (!plan->error.isEmpty() && !plan->cancelled)
                context.fail(plan->error);
        },
        [this, plan, base, version](bool ok, const QString& message) {
            if (!ok) {
                if (message != cancelledMessage())
                    dialogs->warning(this, QStringLiteral("去重分析失败"), message);
                return;
            }
            if (plan->cancelled)
                return;
            if (plan->items.isEmpty()) {
                dialogs->information(
                    this, QStringLiteral("去重分析"),
                    QStringLiteral("没有可共享的文件。\n\n相同文件：0\n已共享：%1\n内容不同：%2\n"
                                   "基准中缺失：%3\n哈希失败：%4")
                        .arg(QString::number(plan->alreadySharedCount),
                             QString::number(plan->differentCount),
                             QString::number(plan->missingInBaseCount),
                             QString::number(plan->hashFailedCount)));
                return;
            }
            const QString question =
                QStringLiteral("基准：%1\n目标：%2\n\n可共享文件：%3 个\n预计节省：%4\n已共享：%5，"
                               "内容不同：%6，基准缺失：%7\n\n执行后目标版本中这些文件将与基准共用"
                               "同一份数据。是否继续？")
                    .arg(base.label, version.label, QString::number(plan->shareableCount),
                         formatSize(qint64(plan->bytesSaved)),
                         QString::number(plan->alreadySharedCount),
                         QString::number(plan->differentCount),
                         QString::number(plan->missingInBaseCount));
            if (!dialogs->confirm(this, QStringLiteral("确认去重"), question))
                return;
            auto result = std::make_shared<DedupApplyResult>();
            runTask(
                QStringLiteral("执行去重"),
                [plan, result](TaskContext& context) {
                    DedupOptions options;
                    options.cancelFlag = context.cancelFlag;
                    options.progress = forwardTo(context);
                    *result = applyDedup(*plan, options);
                    if (!result->ok && !result->cancelled)
                        context.fail(QStringLiteral("%1 个文件处理失败").arg(result->failedCount));
                },
                [this, result](bool, const QString&) {
                    // Shown also after a cancel: some files may already be linked.
                    const QString saved = formatSize(qint64(result->bytesSaved));
                    if (result->ok) {
                        dialogs->information(this, QStringLiteral("去重完成"),
                                             QStringLiteral("已共享 %1 个文件，节省 %2。")
                                                 .arg(QString::number(result->linkedCount), saved));
                    } else {
                        dialogs->warning(
                            this, QStringLiteral("去重完成但有错误"),
                            QStringLiteral("成功：%1\n失败：%2\n节省：%3\n\n%4")
                                .arg(QString::number(result->linkedCount),
                                     QString::number(result->failedCount), saved,
                                     limitedLines(result->errors, 10,
                                                  QStringLiteral("... 其余 %1 条已省略"))));
                    }
                    scanStatistics();
                });
        });
}

void MainWindow::verifySelectedBase() {
    const QString title = QStringLiteral("校验基准");
    const VersionInfo* basePtr = library.baseVersion();
    if (!basePtr) {
        dialogs->warning(this, title, QStringLiteral("尚未设置基准版本。"));
        return;
    }
    const QString basePath = basePtr->path;
    const QString manifest = manifestPath(config.versionRoot, basePtr->id);
    if (!QFileInfo(manifest).isFile()) {
        dialogs->information(
            this, title,
            QStringLiteral("尚未生成基准文件清单。\n请先对另一个版本执行一次“去重”分析。"));
        return;
    }

    auto drifts = std::make_shared<QList<ManifestDrift>>();
    auto entryCount = std::make_shared<int>(0);
    runTask(
        title,
        [drifts, entryCount, basePath, manifest](TaskContext& context) {
            *drifts = verifyManifest(basePath, manifest, entryCount.get());
            context.reportProgress(100, QStringLiteral("校验完成"));
        },
        [this, title, drifts, entryCount](bool ok, const QString& message) {
            if (!ok) {
                if (message != cancelledMessage())
                    dialogs->warning(this, QStringLiteral("校验基准失败"), message);
                return;
            }
            if (drifts->isEmpty()) {
                dialogs->information(
                    this, title,
                    QStringLiteral("清单共 %1 项，未发现漂移。").arg(QString::number(*entryCount)));
                return;
            }
            QStringList lines;
            for (const ManifestDrift& drift : std::as_const(*drifts))
                lines.append(QStringLiteral("%1：%2").arg(drift.path, drift.reason));
            dialogs->warning(
                this, QStringLiteral("基准漂移"),
                QStringLiteral("检测到 %1 个文件与清单不一致。\n基准被修改会影响所有共享这些文件"
                               "的版本。\n\n%2")
                    .arg(QString::number(drifts->size()),
                         limitedLines(lines, 20, QStringLiteral("... 其余 %1 项已省略"))));
        });
}

void MainWindow::breakLinksSelectedVersion() {
    const QString title = QStringLiteral("解除链接");
    const VersionInfo* selected = library.findVersionById(selectedVersionId());
    if (!selected || !selected->exists) {
        dialogs->warning(this, title, QStringLiteral("请选择一个存在的版本。"));
        return;
    }
    const QString path = selected->path;
    if (!dialogs->confirm(this, title,
                          QStringLiteral("将把版本 %1 中所有链接数大于 1 的文件复制为独立副本。\n\n"
                                         "这会恢复该版本的独立性，但会占用额外磁盘空间，并可能需要"
                                         "较长时间。\n是否继续？")
                              .arg(selected->label)))
        return;

    auto unlinked = std::make_shared<int>(0);
    auto error = std::make_shared<QString>();
    runTask(
        title,
        [path, unlinked, error](TaskContext& context) {
            if (!breakVersionLinks(path, context.cancelFlag, forwardTo(context), unlinked.get(),
                                   error.get()) &&
                !error->isEmpty())
                context.fail(*error);
        },
        [this, title, unlinked, error](bool ok, const QString& message) {
            if (ok) {
                dialogs->information(
                    this, title,
                    QStringLiteral("已解除 %1 个文件的链接。").arg(QString::number(*unlinked)));
                scanStatistics();
                return;
            }
            if (message == cancelledMessage())
                return;
            dialogs->warning(this, QStringLiteral("解除链接失败"),
                             error->isEmpty() ? message : *error);
        });
}

void MainWindow::scanStatistics() {
    if (library.versions.isEmpty())
        return;
    QStringList paths;
    for (const VersionInfo& version : std::as_const(library.versions)) {
        if (version.exists)
            paths.append(version.path);
    }
    if (paths.isEmpty())
        return;

    const QString scannedRoot = library.root;
    auto stats = std::make_shared<UsageStats>();
    runTask(
        QStringLiteral("统计版本占用"),
        [paths, stats](TaskContext& context) {
            *stats = scanUsage(paths, context.cancelFlag, forwardTo(context));
        },
        [this, stats, scannedRoot](bool ok, const QString& message) {
            if (!ok) {
                if (message != cancelledMessage())
                    statusBar()->showMessage(QStringLiteral("统计失败：%1").arg(message), 8000);
                return;
            }
            // The settings dialog may have switched libraries while the scan ran; its figures
            // belong to the old one.
            if (!sameDirectory(scannedRoot, library.root))
                return;
            statsValid = true;
            totalLogicalBytes = qint64(stats->totalLogicalBytes);
            totalPhysicalBytes = qint64(stats->totalPhysicalBytes);
            totalFileCount = stats->totalFileCount;
            for (VersionInfo& version : library.versions) {
                if (!version.exists)
                    continue;
                version.logicalBytes =
                    stats->logicalByVersion.value(version.path, version.logicalBytes);
                version.fileCount = stats->filesByVersion.value(version.path, version.fileCount);
                version.physicalBytes = stats->physicalByVersion.value(version.path, -1);
            }
            QString error;
            if (!saveLibrary(library, &error))
                qWarning("%s", qUtf8Printable(error));
            fillVersionTable(QString());
            updateSummary();
            updateActions();
        });
}
