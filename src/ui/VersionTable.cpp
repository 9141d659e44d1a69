/*
 * Fills the main window's version table and the summary line under it straight from the library.
 * fillVersionTable writes one row per version, with the version id stored in the first cell so
 * that a selection can be traced back to its record. updateSummary reads the same list, but
 * prefers the measured totals while statsValid holds. Both only display: neither changes the
 * library.
 */
#include "fs/Paths.h"
#include "ui/MainWindow.h"
#include "ui/TableFill.h"

#include <QLabel>
#include <QTableWidget>

namespace {

// The text is never empty: a version that exists and is not Steam managed is tagged ready, and any
// other gets at least the missing or the Steam tag. Tags add up, so a missing base reads
// "目录缺失；基准".
QString versionStatus(const VersionInfo& version, const QString& baseId) {
    QStringList tags;
    if (!version.exists)
        tags.append(QStringLiteral("目录缺失"));
    if (version.id == baseId)
        tags.append(QStringLiteral("基准"));
    if (version.volatileSource)
        tags.append(QStringLiteral("Steam 管理"));
    if (version.exists && !version.volatileSource)
        tags.append(QStringLiteral("就绪"));
    return tags.join(QStringLiteral("；"));
}

} // namespace

// A label "A" with detected version "V1.4" gives "A（V1.4）"; without a detected version the label
// stands alone, so no empty brackets appear.
QString MainWindow::versionDisplayName(const VersionInfo& version) {
    if (version.detectedVersion.isEmpty())
        return version.label;
    return QStringLiteral("%1（%2）").arg(version.label, version.detectedVersion);
}

QString MainWindow::selectedVersionId() const {
    return currentRowKey(versionTable);
}

void MainWindow::fillVersionTable(const QString& keepId) {
    // Settled before the refill object is created and rows are touched, while the table still has
    // the user's current row.
    const QString select = keepId.isEmpty() ? selectedVersionId() : keepId;
    const TableRefill refill(versionTable);
    const QString dash = QStringLiteral("-");
    const QString physicalTip =
        QStringLiteral("该版本内按文件身份去重；与其他版本共享的文件仍会各自"
                       "计入。全局物理占用见汇总行。");
    for (const VersionInfo& version : library.versions) {
        const int row = versionTable->rowCount();
        versionTable->insertRow(row);
        auto* label = new QTableWidgetItem(version.label);
        // The id travels in the label cell's user data, so the visible label can change without
        // breaking the link to the record.
        label->setData(Qt::UserRole, version.id);
        versionTable->setItem(row, 0, label);
        versionTable->setItem(row, 1,
                              new QTableWidgetItem(version.detectedVersion.isEmpty()
                                                       ? QStringLiteral("未检测")
                                                       : version.detectedVersion));
        auto* path = new QTableWidgetItem(version.path);
        if (!version.path.isEmpty())
            path->setToolTip(version.path);
        versionTable->setItem(row, 2, path);
        versionTable->setItem(row, 3,
                              new QTableWidgetItem(version.id == library.baseVersionId
                                                       ? QStringLiteral("基准")
                                                       : QString()));
        // Zero counts as unknown here and shows a dash, as it does for the file count. The
        // physical size below shows a dash only when negative, so a measured 0 is still printed as
        // a size.
        versionTable->setItem(row, 4,
                              new QTableWidgetItem(version.logicalBytes < 1
                                                       ? dash
                                                       : formatSize(version.logicalBytes)));
        auto* physical = new QTableWidgetItem(
            version.physicalBytes < 0 ? dash : formatSize(version.physicalBytes));
        physical->setToolTip(physicalTip);
        versionTable->setItem(row, 5, physical);
        versionTable->setItem(row, 6,
                              new QTableWidgetItem(version.fileCount < 1
                                                       ? dash
                                                       : QString::number(version.fileCount)));
        versionTable->setItem(row, 7,
                              new QTableWidgetItem(versionStatus(version, library.baseVersionId)));
    }
    refill.finish(2, select);
}

void MainWindow::updateSummary() {
    const int count = int(library.versions.size());
    if (count == 0) {
        summaryLabel->setText(
            QStringLiteral("尚未登记游戏版本。请先“导入 Steam 版本”或“添加已有目录”。"));
        return;
    }
    if (statsValid) {
        // Clamped so that physical totals above the logical ones show 0 saved, not a negative
        // size.
        const qint64 saved = qMax<qint64>(0, totalLogicalBytes - totalPhysicalBytes);
        summaryLabel->setText(
            QStringLiteral("版本 %1 个；逻辑合计 %2；物理占用 %3；共享节省 %4；文件 %5 个")
                .arg(QString::number(count), formatSize(totalLogicalBytes),
                     formatSize(totalPhysicalBytes), formatSize(saved),
                     QString::number(totalFileCount)));
        return;
    }
    // Fallback without measured totals: logical sizes and file counts are summed per version, and
    // physical use is reported as not yet counted, since shared files would enter such a sum more
    // than once.
    qint64 logical = 0;
    qint32 files = 0;
    for (const VersionInfo& version : library.versions) {
        logical += version.logicalBytes;
        files += version.fileCount;
    }
    summaryLabel->setText(
        QStringLiteral("版本 %1 个；逻辑合计 %2；文件 %3 个；物理占用尚未统计")
            .arg(QString::number(count), formatSize(logical), QString::number(files)));
}
