#include "ui/MainWindow.h"

#include "fs/DiskOps.h"
#include "fs/Paths.h"
#include "saves/SaveInstall.h"
#include "saves/SaveNaming.h"
#include "ui/Dialogs.h"

#include <QDateTime>
#include <QDir>
#include <QStatusBar>
#include <QUrl>

#include <memory>

namespace {

QString native(const QString& path) {
    return QDir::toNativeSeparators(path);
}

} // namespace

void MainWindow::copySelectedSave() {
    const int row = selectedSave();
    if (row < 0)
        return;
    const SaveInfo save = saveList.at(row);

    const QString start = save.rootPath.isEmpty() ? config.saveLibraryRoot : save.rootPath;
    const QString chosen =
        dialogs->existingDirectory(this, QStringLiteral("选择复制目标目录"), start);
    if (chosen.isEmpty())
        return;

    const QString worldDir =
        QDir::cleanPath(QDir::fromNativeSeparators(chosen) + QLatin1Char('/') + save.worldName);
    QString name = save.saveName;
    if (entryExists(worldDir + QLatin1Char('/') + name)) {
        // Files count as taken too, so the copy never lands on something it cannot replace.
        const QStringList taken = QDir(worldDir).entryList(
            QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Unsorted);
        name = uniqueTimestampedName(save.saveName, QDateTime::currentDateTime(), taken);
    }
    const QString target = worldDir + QLatin1Char('/') + name;
    if (isPathAtOrBelow(target, save.savePath)) {
        dialogs->warning(
            this, QStringLiteral("复制存档"),
            QStringLiteral("目标目录不能是存档自身或其子目录：\n%1").arg(native(target)));
        return;
    }

    auto result = std::make_shared<SaveInstallResult>();
    const QString source = save.savePath;
    runTask(
        QStringLiteral("复制存档"),
        [source, target, result](TaskContext& context) {
            *result = installSaveDirectory(
                source, target, context.cancelFlag,
                [&context](int percent, const QString& text) {
                    context.reportProgress(percent, text);
                },
                QStringLiteral("存档"));
            if (!result->ok && !result->cancelled)
                context.fail(result->error);
        },
        [this, target](bool ok, const QString& message) {
            if (ok) {
                refreshSaveTable(QString());
                dialogs->information(this, QStringLiteral("复制存档"),
                                     QStringLiteral("已复制到：\n%1").arg(native(target)));
            } else if (message != cancelledMessage()) {
                dialogs->warning(this, QStringLiteral("复制存档失败"), message);
            }
        });
}

void MainWindow::deleteSelectedSave() {
    const int row = selectedSave();
    if (row < 0)
        return;
    const SaveInfo save = saveList.at(row);

    const QString savesRoot = QDir::cleanPath(config.savesRoot);
    const QString libraryRoot = QDir::cleanPath(config.saveLibraryRoot);
    const bool inGameSaves = !savesRoot.isEmpty() && isPathAtOrBelow(save.savePath, savesRoot);
    if (inGameSaves || libraryRoot.isEmpty() || !isPathAtOrBelow(save.savePath, libraryRoot)) {
        dialogs->warning(this, QStringLiteral("删除存档"),
                         QStringLiteral("只能删除存档库中的存档：\n%1").arg(save.savePath));
        return;
    }

    const QString question =
        QStringLiteral("确定删除选中的存档吗？\n\n世界：%1\n存档：%2\n路径：%3\n\n"
                       "整个存档目录将被移到 Windows 回收站，可从回收站恢复。")
            .arg(save.worldName, save.saveName, native(save.savePath));
    const QList<DialogButton> buttons{
        {QStringLiteral("移到回收站"), QMessageBox::DestructiveRole},
        {QStringLiteral("取消"), QMessageBox::RejectRole},
    };
    if (dialogs->choose(this, QMessageBox::Warning, QStringLiteral("删除存档"), question, buttons,
                        1) != 0)
        return;

    QString trashError;
    if (!dialogs->moveToTrash(save.savePath, &trashError)) {
        if (!trashError.isEmpty())
            qWarning("%s", qPrintable(trashError));
        dialogs->warning(this, QStringLiteral("删除存档"),
                         QStringLiteral("无法将存档移到回收站：\n%1").arg(save.savePath));
        return;
    }

    const QString key = saveOverrideKey(save.worldName, save.saveName);
    if (library.saveVersionOverrides.remove(key) > 0) {
        QString error;
        if (!saveLibrary(library, &error))
            qWarning("%s", qPrintable(error));
    }
    refreshSaveTable(QString());
    updateActions();
    statusBar()->showMessage(QStringLiteral("已将存档移到回收站：%1").arg(key), 10000);
}

void MainWindow::assignSaveVersion() {
    const int row = selectedSave();
    if (row < 0)
        return;
    const SaveInfo save = saveList.at(row);
    const QString currentId = library.saveVersionOverride(save.worldName, save.saveName);

    QStringList items{QStringLiteral("自动匹配（清除手动指定）")};
    QStringList ids{QString()};
    for (const VersionInfo& version : library.versions) {
        items.append(QStringLiteral("%1  [%2]").arg(versionDisplayName(version), version.id));
        ids.append(version.id);
    }
    const int preselected = currentId.isEmpty() ? 0 : qMax(0, ids.indexOf(currentId));

    const QString key = saveOverrideKey(save.worldName, save.saveName);
    QString chosen;
    if (!dialogs->getItem(this, QStringLiteral("指定存档版本"),
                          QStringLiteral("选择用于存档 %1 的游戏版本：").arg(key), items,
                          preselected, &chosen))
        return;
    const int position = items.indexOf(chosen);
    if (position < 0)
        return;
    if (position == 0)
        library.saveVersionOverrides.remove(key);
    else
        library.saveVersionOverrides.insert(key, ids.at(position));

    QString error;
    if (!saveLibrary(library, &error))
        dialogs->warning(this, QStringLiteral("保存版本库失败"), error);
    refreshSaveTable(saveKey(save));
    updateActions();
}

void MainWindow::chooseSaveLibrary() {
    const QString start =
        config.saveLibraryRoot.isEmpty() ? config.savesRoot : config.saveLibraryRoot;
    const QString chosen = dialogs->existingDirectory(this, QStringLiteral("选择存档目录"), start);
    if (chosen.isEmpty())
        return;
    const QString folder = native(chosen);
    if (!config.savesRoot.isEmpty() && sameDirectory(folder, config.savesRoot)) {
        dialogs->information(this, QStringLiteral("添加存档目录"),
                             QStringLiteral("该目录就是游戏存档目录，无需重复添加。"));
        return;
    }

    config.saveLibraryRoot = folder;
    renameOfferDeclined = false;
    QString error;
    if (!saveConfig(config, &error))
        dialogs->warning(this, QStringLiteral("保存配置失败"), error);
    refreshViews();
}

void MainWindow::openGameSavesDir() {
    if (isExistingDir(config.savesRoot)) {
        dialogs->openUrl(QUrl::fromLocalFile(config.savesRoot));
        return;
    }
    dialogs->warning(this, QStringLiteral("打开存档目录"),
                     QStringLiteral("存档目录不存在：%1").arg(config.savesRoot));
}
