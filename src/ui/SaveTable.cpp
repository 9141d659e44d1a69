/*
 * Fills the main window's save table and finds the game version that fits a save. A refresh first
 * offers to rename library folders, then scans the disk into saveList and adds one row per entry,
 * asking matchSaveVersion for each. The selection is read back as an index into saveList, so table
 * and list have to be refilled together. Renaming also moves the manual version assignments in the
 * library, which the matching reads afterwards.
 */
#include "library/GameVersion.h"
#include "saves/SaveNaming.h"
#include "ui/Dialogs.h"
#include "ui/MainWindow.h"
#include "ui/TableFill.h"

#include <QStatusBar>
#include <QTableWidget>

int MainWindow::selectedSave() const {
    // The row number serves directly as the index into saveList. The bounds check gives -1 for an
    // empty selection or a row the list doesn't reach.
    const int row = saveTable->currentRow();
    return row >= 0 && row < saveList.size() ? row : -1;
}

// A manual assignment wins over the automatic match. The automatic result points into
// library.versions, so it must not be kept across a change of that list. Null means no match;
// found may be null.
const VersionInfo* MainWindow::matchSaveVersion(const SaveInfo& save, bool* found) const {
    const VersionInfo* match = nullptr;
    const QString overrideId = library.saveVersionOverride(save.worldName, save.saveName);
    if (!overrideId.isEmpty())
        match = library.findVersionById(overrideId);
    // Also reached when the assigned id finds no version, so such an assignment falls back to
    // automatic matching.
    if (!match && !save.lastSavedVersion.isEmpty()) {
        for (const VersionInfo& version : library.versions) {
            const QString known =
                version.detectedVersion.isEmpty() ? version.label : version.detectedVersion;
            if (!sameMajorMinor(known, save.lastSavedVersion))
                continue;
            // The base version beats list order. If A and B both fit and B is the base, A is taken
            // first, then B replaces it and ends the search; without a fitting base, A stays.
            if (version.id == library.baseVersionId) {
                match = &version;
                break;
            }
            if (!match)
                match = &version;
        }
    }
    if (found)
        *found = match != nullptr;
    return match;
}

void MainWindow::refreshSaveTable(const QString& key) {
    // Comes before the scan, so the listing reads the folders under their new names.
    offerLibraryRename();

    QString select = key;
    // Must run before saveList is replaced, since the current row is an index into the old list.
    if (select.isEmpty()) {
        const int current = selectedSave();
        if (current >= 0)
            select = saveKey(saveList.at(current));
    }
    QStringList errors;
    saveList = collectLibrarySaves(config.savesRoot, config.saveLibraryRoot, &errors);

    const TableRefill refill(saveTable);
    for (const SaveInfo& save : saveList) {
        const int row = saveTable->rowCount();
        saveTable->insertRow(row);
        auto* world = new QTableWidgetItem(save.worldName);
        world->setData(Qt::UserRole, saveKey(save));
        saveTable->setItem(row, 0, world);
        saveTable->setItem(row, 1, new QTableWidgetItem(save.saveName));
        auto* initial = new QTableWidgetItem(save.initialVersion.isEmpty() ? QStringLiteral("-")
                                                                           : save.initialVersion);
        if (save.initialVersion.isEmpty())
            initial->setToolTip(QStringLiteral("没有 ext.bak，无法确定原始版本"));
        saveTable->setItem(row, 2, initial);
        saveTable->setItem(row, 3,
                           new QTableWidgetItem(save.lastSavedVersion.isEmpty()
                                                    ? QStringLiteral("无法识别")
                                                    : save.lastSavedVersion));
        saveTable->setItem(row, 4,
                           new QTableWidgetItem(save.lastModified.toLocalTime().toString(
                               QStringLiteral("yyyy-MM-dd HH:mm"))));

        const VersionInfo* match = matchSaveVersion(save);
        QString matched = QStringLiteral("无匹配");
        if (match) {
            matched = versionDisplayName(*match);
            if (!library.saveVersionOverride(save.worldName, save.saveName).isEmpty())
                matched += QStringLiteral("（手动）");
        }
        saveTable->setItem(row, 5, new QTableWidgetItem(matched));

        // An upgrade note comes before the state: a save from 1.0 to 1.2 with a match reads
        // "已升级：1.0 → 1.2；可启动".
        QStringList notes;
        if (save.upgraded)
            notes.append(
                QStringLiteral("已升级：%1 → %2").arg(save.initialVersion, save.lastSavedVersion));
        if (save.lastSavedVersion.isEmpty())
            notes.append(QStringLiteral("版本无法识别"));
        else
            notes.append(match ? QStringLiteral("可启动") : QStringLiteral("无匹配版本"));
        saveTable->setItem(row, 6, new QTableWidgetItem(notes.join(QStringLiteral("；"))));

        const bool inLibrary = isLibrarySave(save, config.savesRoot);
        auto* source =
            new QTableWidgetItem(inLibrary ? QStringLiteral("存档库") : QStringLiteral("游戏存档"));
        if (!save.rootPath.isEmpty())
            source->setToolTip(save.rootPath);
        saveTable->setItem(row, 7, source);
    }
    refill.finish(6, select);

    // Scan errors don't hold back the rows; whatever was collected is already in the table.
    if (!errors.isEmpty())
        statusBar()->showMessage(errors.join(QStringLiteral("；")), 8000);
}

void MainWindow::offerLibraryRename() {
    // A running copy or launch preparation may be reading or writing inside the library; the
    // offer waits for a refresh without a task (the completions refresh the table themselves).
    if (renameOfferDeclined || renameOfferOpen || taskRunner->isRunning())
        return;
    const QList<RenameItem> plan =
        planLibraryRenameForLibrary(config.savesRoot, config.saveLibraryRoot);
    if (plan.isEmpty())
        return;

    const QString text =
        QStringLiteral("检测到 %1 个存档目录未按标准格式命名。\n将按 main.ttw 的版本和保存时间"
                       "重命名为 7DTDSaves_<版本>_<时间戳>：\n\n%2\n\n是否执行？")
            .arg(QString::number(plan.size()), renamePreviewText(plan));
    // The question waits for its answer while events go on, so a refresh may come in meanwhile;
    // this flag makes that one skip the offer and just list.
    renameOfferOpen = true;
    const QMessageBox::StandardButton answer =
        dialogs->question(this, QStringLiteral("存档库目录重命名"), text,
                          QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes);
    renameOfferOpen = false;
    // Closing the question counts as a no too. Later refreshes then skip the offer as long as the
    // flag stays set.
    if (answer != QMessageBox::Yes) {
        renameOfferDeclined = true;
        return;
    }

    // One item at a time, so that the assignments of the saves renamed before a failure move
    // with them instead of being left under names that no longer exist.
    QList<RenameItem> renamed;
    QString error;
    bool allDone = true;
    for (const RenameItem& item : plan) {
        // The first failure ends the loop. With three items and the second failing, renamed holds
        // one, and the third is not tried.
        if (!applyLibraryRename({item}, &error)) {
            allDone = false;
            break;
        }
        renamed.append(item);
    }
    // Runs after a partial failure too, before the warning. The library is written only when an
    // assignment moved; a failed write is just logged and the moved assignments stay in memory.
    if (moveRenamedOverrides(renamed, &library.saveVersionOverrides) > 0) {
        QString saveError;
        if (!saveLibrary(library, &saveError))
            qWarning("%s", qUtf8Printable(saveError));
    }
    if (!allDone) {
        dialogs->warning(this, QStringLiteral("存档库重命名失败"), error);
        return;
    }
    statusBar()->showMessage(
        QStringLiteral("已将 %1 个存档目录重命名为 7DTDSaves_<版本>_<时间戳>。").arg(plan.size()),
        8000);
}
