#include "ui/MainWindow.h"

#include "app/AppConfig.h"
#include "dedup/Manifest.h"
#include "fs/DiskOps.h"
#include "fs/Paths.h"
#include "library/GameDir.h"
#include "library/GameVersion.h"
#include "library/SnapshotImport.h"
#include "saves/SaveScan.h"
#include "ui/Dialogs.h"

#include <QDir>
#include <QFileInfo>
#include <QStatusBar>

#include <memory>

namespace {

const QString kLabelPrompt = QStringLiteral("版本标签（例如 V1.4）：");
const QString kLabelRule = QStringLiteral("版本标签必须包含主次版本号，例如 V1.4。");

// A new record for a complete game folder, under a fresh id made from the label.
VersionInfo newVersion(const VersionLibrary& library, const QString& label, const QString& path) {
    VersionInfo version;
    version.id = library.makeVersionId(label);
    version.label = label;
    version.path = path;
    version.manifest = manifestRelativePath(version.id);
    version.exists = true;
    return version;
}

// Cleaned absolute form, so that "." or a trailing separator cannot hide what a path names.
QString cleanAbsolute(const QString& path) {
    return QDir::cleanPath(QFileInfo(QDir::fromNativeSeparators(path)).absoluteFilePath());
}

// `path` is `dir` or lies below it (letter case ignored).
bool isAtOrBelow(const QString& path, const QString& dir) {
    return isPathAtOrBelow(cleanAbsolute(path), cleanAbsolute(dir));
}

// Why the version's directory must not be deleted with it: it holds the version root (the
// library file, the manifests and the other snapshots), or it overlaps the directory of another
// registered version (holds it, is it, or is part of it). Empty when nothing else lives there.
QString directoryDeletionConflict(const VersionLibrary& library, const QString& versionRoot,
                                  const QString& id, const QString& path) {
    if (path.trimmed().isEmpty())
        return QString();
    if (!versionRoot.trimmed().isEmpty() && isAtOrBelow(versionRoot, path))
        return QStringLiteral("该目录就是版本根目录或包含版本根目录（版本库文件、清单和其他版本的"
                              "快照都在其中），不能同时删除：\n%1\n\n如只需移除记录，请选择“仅移除"
                              "记录”。")
            .arg(path);
    for (const VersionInfo& other : library.versions) {
        if (other.id == id || other.path.trimmed().isEmpty() ||
            (!isAtOrBelow(other.path, path) && !isAtOrBelow(path, other.path)))
            continue;
        return QStringLiteral("该目录与已登记版本 %1 的目录重叠（相同、包含或位于其中），不能同时"
                              "删除：\n%2\n\n版本 %1 的目录：\n%3\n\n如只需移除记录，请选择“仅移除"
                              "记录”。")
            .arg(other.label, path, other.path);
    }
    return QString();
}

// The folder's own name, also for a path given with a trailing separator.
QString folderName(const QString& folder) {
    return QFileInfo(QDir::cleanPath(QDir::fromNativeSeparators(folder))).fileName();
}

} // namespace

void MainWindow::saveLibraryReported() {
    QString error;
    if (!saveLibrary(library, &error))
        dialogs->warning(this, QStringLiteral("保存版本库失败"), error);
}

void MainWindow::refreshVersionViews(const QString& selectId) {
    fillVersionTable(selectId);
    updateSummary();
    updateActions();
}

QString MainWindow::chooseCompleteGameFolder(const QString& title, const QString& dialogTitle) {
    const QString folder =
        QDir::toNativeSeparators(dialogs->existingDirectory(this, dialogTitle, config.versionRoot));
    if (folder.isEmpty())
        return QString();
    QString missing;
    if (!isCompleteGameDir(folder, &missing)) {
        dialogs->warning(this, title,
                         QStringLiteral("所选目录不是完整的七日杀目录，缺少：%1").arg(missing));
        return QString();
    }
    return folder;
}

void MainWindow::importSteamVersion() {
    const QString title = QStringLiteral("导入版本");
    QString error;
    QString source = config.steamRoot;
    // An empty setting would name the working directory.
    if (source.isEmpty() || !requireCompleteGameDir(source)) {
        const QString start = source.isEmpty() ? config.versionRoot : source;
        const QString chosen = QDir::toNativeSeparators(
            dialogs->existingDirectory(this, QStringLiteral("选择 Steam 游戏安装目录"), start));
        if (chosen.isEmpty())
            return;
        if (!requireCompleteGameDir(chosen, &error)) {
            dialogs->warning(this, title, error);
            return;
        }
        config.steamRoot = chosen;
        QString saveError;
        if (!saveConfig(config, &saveError))
            qWarning("%s", qUtf8Printable(saveError));
        source = chosen;
    }

    const SteamInfo steam = readSteamInfo(source);
    QString answer =
        steam.betaKey.isEmpty() ? QStringLiteral("V1.4") : normalizeVersionLabel(steam.betaKey);
    if (!dialogs->getText(this, QStringLiteral("导入 Steam 版本"), kLabelPrompt, &answer))
        return;
    const QString label = normalizeVersionLabel(answer);
    if (!parseGameVersion(label).isValid()) {
        dialogs->warning(this, title, kLabelRule);
        return;
    }

    // Native separators: the same text is shown, stored and compared.
    const QString target =
        QDir::toNativeSeparators(QDir(config.versionRoot).filePath(snapshotFolderName(label)));
    if (entryExists(target)) {
        dialogs->warning(
            this, title,
            QStringLiteral("目标目录已存在：\n%1\n\n请换一个标签，或先处理已有目录。").arg(target));
        return;
    }
    if (library.findVersionByPath(target)) {
        dialogs->warning(this, title, QStringLiteral("该目录已在版本库中登记。"));
        return;
    }
    if (!requireNtfs(config.versionRoot, &error)) {
        dialogs->warning(this, title, error);
        return;
    }
    if (const VersionInfo* base = library.baseVersion();
        base && !requireSameVolume(base->path, config.versionRoot, &error)) {
        dialogs->warning(
            this, title,
            QStringLiteral("版本汇集目录与基准版本不在同一卷，无法进行硬链接去重：\n%1")
                .arg(error));
        return;
    }
    if (!dialogs->confirm(
            this, QStringLiteral("确认导入"),
            QStringLiteral("将把以下完整游戏目录复制为独立版本快照：\n\n源：%1\n目标："
                           "%2\n\n约 20GB，可能需要数分钟。是否继续？")
                .arg(source, target)))
        return;

    auto result = std::make_shared<ImportResult>();
    const QString importRoot = library.root;
    runTask(QStringLiteral("导入 %1").arg(label), importTaskBody(source, target, result),
            [this, result, label, target, importRoot](bool ok, const QString& message) {
                // A cancel that came after the last file leaves a complete copy: keep it
                // registered rather than orphaned in the version root.
                if (!ok && !result->ok) {
                    if (message != cancelledMessage())
                        dialogs->warning(this, QStringLiteral("导入失败"), message);
                    return;
                }
                // The settings may have switched to another version root while the copy ran; the
                // snapshot belongs to the library of the root it was copied into.
                const bool elsewhere = !sameDirectory(importRoot, library.root);
                VersionLibrary other;
                QString error;
                if (elsewhere) {
                    other = loadLibrary(importRoot, &error);
                    if (!error.isEmpty()) {
                        dialogs->warning(this, QStringLiteral("导入完成但登记失败"), error);
                        return;
                    }
                }
                VersionLibrary& into = elsewhere ? other : library;
                VersionInfo version = newVersion(into, label, target);
                version.steamBuildId = result->steamBuildId;
                version.steamBetaKey = result->steamBetaKey;
                version.logicalBytes = result->totalBytes;
                version.fileCount = result->fileCount;
                if (!into.addVersion(version, &error)) {
                    dialogs->warning(this, QStringLiteral("导入完成但登记失败"), error);
                    return;
                }
                if (into.baseVersionId.isEmpty())
                    into.setBaseVersion(version.id);
                if (!saveLibrary(into, &error))
                    dialogs->warning(this, QStringLiteral("保存版本库失败"), error);
                if (!elsewhere)
                    refreshVersionViews(version.id);
                dialogs->information(this, QStringLiteral("导入完成"),
                                     QStringLiteral("已导入 %1\n\n路径：%2\n文件：%3 个\n大小：%4")
                                         .arg(label, target, QString::number(result->fileCount),
                                              formatSize(result->totalBytes)));
                scanStatistics();
            });
}

void MainWindow::addExistingVersion() {
    const QString title = QStringLiteral("添加版本");
    const QString folder = chooseCompleteGameFolder(title, QStringLiteral("添加已有游戏目录"));
    if (folder.isEmpty())
        return;
    if (const VersionInfo* known = library.findVersionByPath(folder)) {
        const QString knownId = known->id;
        const QString knownLabel = known->label;
        fillVersionTable(knownId);
        updateActions();
        dialogs->information(this, title,
                             QStringLiteral("该目录已登记为版本 %1。").arg(knownLabel));
        return;
    }
    QString error;
    if (!requireNtfs(folder, &error) &&
        !dialogs->confirm(
            this, title,
            QStringLiteral("%1\n\n该目录无法参与硬链接去重，是否仍然登记？").arg(error)))
        return;
    if (const VersionInfo* base = library.baseVersion();
        base && !requireSameVolume(base->path, folder, &error) &&
        !dialogs->confirm(
            this, title,
            QStringLiteral("%1\n\n与基准版本不在同一卷，无法去重，是否仍然登记？").arg(error)))
        return;

    QString answer = suggestVersionLabel(folderName(folder));
    if (!dialogs->getText(this, title, kLabelPrompt, &answer))
        return;
    const QString label = normalizeVersionLabel(answer);
    if (!parseGameVersion(label).isValid()) {
        dialogs->warning(this, title, kLabelRule);
        return;
    }

    VersionInfo version = newVersion(library, label, folder);
    version.volatileSource = isSteamManaged(folder);
    if (!library.addVersion(version, &error)) {
        dialogs->warning(this, title, error);
        return;
    }
    saveLibraryReported();
    refreshVersionViews(version.id);
    if (version.volatileSource)
        dialogs->information(
            this, title,
            QStringLiteral("该目录位于 Steam 管理范围（steamapps\\common），已登记为"
                           "只读展示版本，不能设为基准或参与去重。"));
    scanStatistics();
}

void MainWindow::chooseBaseDirectory() {
    const QString title = QStringLiteral("指定基准版本");
    const QString folder = chooseCompleteGameFolder(title, QStringLiteral("指定基准版本目录"));
    if (folder.isEmpty())
        return;
    if (isSteamManaged(folder)) {
        dialogs->warning(this, title,
                         QStringLiteral("不能把 Steam 正在管理的目录（steamapps\\common）设为基准。"
                                        "\n请先把该目录复制为冻结快照。"));
        return;
    }
    QString error;
    if (!requireNtfs(folder, &error)) {
        dialogs->warning(this, title, error);
        return;
    }
    for (const VersionInfo& version : std::as_const(library.versions)) {
        if (!version.exists || version.volatileSource)
            continue;
        if (!requireSameVolume(version.path, folder, &error)) {
            dialogs->warning(
                this, title,
                QStringLiteral("基准目录必须与所有参与去重的版本位于同一卷：\n%1").arg(error));
            return;
        }
    }

    QString baseId;
    if (const VersionInfo* known = library.findVersionByPath(folder)) {
        if (known->volatileSource) {
            dialogs->warning(this, title,
                             QStringLiteral("该版本被标记为 Steam 管理目录，不能作为基准。"));
            return;
        }
        baseId = known->id;
    } else {
        // A folder chosen as base is registered under its suggested name, unchecked.
        const VersionInfo version =
            newVersion(library, suggestVersionLabel(folderName(folder)), folder);
        if (!library.addVersion(version, &error)) {
            dialogs->warning(this, title, error);
            return;
        }
        baseId = version.id;
    }
    if (!library.setBaseVersion(baseId, &error)) {
        dialogs->warning(this, title, error);
        return;
    }
    saveLibraryReported();
    refreshVersionViews(baseId);

    const VersionInfo* base = library.findVersionById(baseId);
    QString text = QStringLiteral("已将 %1 设为基准版本。")
                       .arg(base ? base->label : QStringLiteral("所选目录"));
    if (library.versions.size() > 1)
        text += QStringLiteral("\n\n现有硬链接不会自动改变。如要让所有版本改为以新基准共享，"
                               "请选择其他版本并执行“去重”。");
    dialogs->information(this, QStringLiteral("基准版本"), text);
}

void MainWindow::setSelectedAsBase() {
    const QString title = QStringLiteral("设为基准");
    const VersionInfo* selected = library.findVersionById(selectedVersionId());
    if (!selected)
        return;
    const VersionInfo chosen = *selected;
    if (chosen.volatileSource) {
        dialogs->warning(this, title, QStringLiteral("Steam 管理目录不能作为基准。"));
        return;
    }
    QString missing;
    if (!isCompleteGameDir(chosen.path, &missing)) {
        dialogs->warning(this, title, QStringLiteral("目录不完整，缺少：%1").arg(missing));
        return;
    }
    QString error;
    if (!requireNtfs(chosen.path, &error)) {
        dialogs->warning(this, title, error);
        return;
    }
    for (const VersionInfo& other : std::as_const(library.versions)) {
        if (other.id == chosen.id || !other.exists || other.volatileSource)
            continue;
        if (!requireSameVolume(other.path, chosen.path, &error)) {
            dialogs->warning(this, title,
                             QStringLiteral("基准目录必须与其他版本位于同一卷：\n%1").arg(error));
            return;
        }
    }
    if (!library.setBaseVersion(chosen.id, &error)) {
        dialogs->warning(this, title, error);
        return;
    }
    saveLibraryReported();
    refreshVersionViews(chosen.id);
    dialogs->information(this, title,
                         QStringLiteral("已将 %1 设为基准版本。\n\n已有硬链接不会自动改变，"
                                        "如需重新共享请执行“去重”。")
                             .arg(chosen.label));
}

void MainWindow::removeSelectedVersion() {
    const QString title = QStringLiteral("删除版本");
    const VersionInfo* selected = library.findVersionById(selectedVersionId());
    if (!selected)
        return;
    const QString id = selected->id;
    const QString label = selected->label;
    const QString path = selected->path;
    const bool wasBase = id == library.baseVersionId;

    const int choice = dialogs->choose(
        this, QMessageBox::Warning, title,
        QStringLiteral(
            "确定删除版本 %1？\n\n“仅移除记录”不会删除磁盘文件。\n“同时删除目录”会永久删除："
            "\n%2")
            .arg(label, path),
        {{QStringLiteral("同时删除目录"), QMessageBox::DestructiveRole},
         {QStringLiteral("仅移除记录"), QMessageBox::AcceptRole},
         {QStringLiteral("取消"), QMessageBox::RejectRole}});
    if (choice != 0 && choice != 1)
        return;
    const bool deleteDirectory = choice == 0;
    if (deleteDirectory) {
        // Refused before anything changes; "仅移除记录" stays possible.
        const QString conflict = directoryDeletionConflict(library, config.versionRoot, id, path);
        if (!conflict.isEmpty()) {
            dialogs->warning(this, title, conflict);
            return;
        }
    }
    if (deleteDirectory &&
        !dialogs->confirm(
            this, QStringLiteral("再次确认"),
            QStringLiteral("将永久删除整个目录及其中的全部文件：\n%1\n\n此操作不可恢复，"
                           "确定继续？")
                .arg(path)))
        return;

    library.removeVersion(id);
    saveLibraryReported();
    refreshVersionViews(QString());
    if (wasBase)
        dialogs->information(
            this, title,
            QStringLiteral("基准版本记录已删除。请重新使用“指定基准版本...”设置基准。"));
    if (!deleteDirectory)
        return;

    runTask(
        QStringLiteral("删除版本目录"),
        [path](TaskContext& context) {
            context.reportProgress(0, QStringLiteral("正在删除：%1").arg(path));
            // Once started the removal runs to its end; a link is removed, never followed.
            QString error;
            if (entryExists(path) && !removeTree(path, &error)) {
                qWarning("%s", qUtf8Printable(error));
                context.fail(QStringLiteral("目录删除失败：%1").arg(path));
            }
        },
        [this, path](bool ok, const QString& message) {
            if (!ok && message != cancelledMessage()) {
                dialogs->warning(this, QStringLiteral("删除目录失败"), message);
                return;
            }
            statusBar()->showMessage(QStringLiteral("已删除目录：%1").arg(path), 8000);
        });
}
