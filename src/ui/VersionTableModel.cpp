/*
 * Turns the version library into table rows and answers the view's questions about them. reload
 * copies each version into a row together with what the record alone does not say: whether it is
 * the base, its exclusive bytes and its count of drifted files. From then on data works only on
 * these rows, so a change in the library stays invisible until the next reload. Display text and
 * sort keys are separate roles, because formatted sizes don't sort as numbers.
 */
#include "ui/VersionTableModel.h"

#include "fs/Paths.h"
#include "ui/RecordTableView.h"

namespace {

// The drift count takes the place of the ready tag: 3 drifted files give "漂移 3 个文件", 0 gives "就绪".
// A missing or Steam managed version shows neither, only its own tags.
QString versionStatus(const VersionInfo& version, bool base, int drifted) {
    QStringList tags;
    if (!version.exists)
        tags.append(QStringLiteral("目录缺失"));
    if (base)
        tags.append(QStringLiteral("基准"));
    if (version.volatileSource)
        tags.append(QStringLiteral("Steam 管理"));
    // A drifted base is not ready: the versions sharing its files changed with it.
    if (version.exists && !version.volatileSource)
        tags.append(drifted > 0 ? QStringLiteral("漂移 %1 个文件").arg(drifted)
                                : QStringLiteral("就绪"));
    return tags.join(QStringLiteral("；"));
}

} // namespace

// Builds the complete new list first and leaves it to replaceRows to bring the old rows to it,
// matching them by version id. The returned changes let the caller skip work when nothing differs.
KeyedTableModel::RowChanges VersionTableModel::reload(const VersionLibrary& library,
                                                      const QMap<QString, qint64>& exclusive,
                                                      const BaseDrift& drift) {
    QList<Row> fresh;
    fresh.reserve(library.versions.size());
    for (const VersionInfo& version : library.versions) {
        // Exclusive sizes are keyed by path, not by id. A path without a figure, or a version
        // whose folder is missing, gets -1, which the table shows as a dash; a measured 0 remains
        // a real size.
        const auto found = exclusive.constFind(version.path);
        const bool base = version.id == library.baseVersionId;
        fresh.append({version, base, found == exclusive.constEnd() || !version.exists ? -1 : *found,
                      base && version.path == drift.basePath ? drift.files : 0});
    }
    return replaceRows(rows, std::move(fresh),
                       [](const Row& row) -> const QString& { return row.version.id; });
}

// Null for a row out of range, including the -1 of an invalid index. The pointer refers to the
// model's own copy and should not be kept past the next reload.
const VersionInfo* VersionTableModel::versionAt(int row) const {
    return row >= 0 && row < rows.size() ? &rows.at(row).version : nullptr;
}

// Returns -1 for an unknown id, which the panel uses to tell a removed version from one that
// merely isn't current.
int VersionTableModel::rowOfId(const QString& id) const {
    for (int row = 0; row < rows.size(); ++row)
        if (rows.at(row).version.id == id)
            return row;
    return -1;
}

int VersionTableModel::rowCount(const QModelIndex& parent) const {
    // A table has no child rows: under a valid parent the count must be 0, or views that handle
    // trees would see each cell as having children.
    return parent.isValid() ? 0 : int(rows.size());
}

int VersionTableModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : ColumnCount;
}

QString VersionTableModel::text(const Row& row, int column) const {
    const VersionInfo& version = row.version;
    const QString dash = QStringLiteral("-");
    switch (column) {
    case Label:
        return version.label;
    case Detected:
        return version.detectedVersion.isEmpty() ? QStringLiteral("未检测")
                                                 : version.detectedVersion;
    case Path:
        return version.path;
    case Base:
        return row.base ? QStringLiteral("基准") : QString();
    case Logical:
        // Below 1 is a dash, so a logical size of 0 counts as unknown. Physical and exclusive
        // sizes use a dash only below 0, where 0 is a valid result.
        return version.logicalBytes < 1 ? dash : formatSize(version.logicalBytes);
    case Physical:
        return version.physicalBytes < 0 ? dash : formatSize(version.physicalBytes);
    case Files:
        return version.fileCount < 1 ? dash : QString::number(version.fileCount);
    case Status:
        return versionStatus(version, row.base, row.drifted);
    case Exclusive:
        return row.exclusive < 0 ? dash : formatSize(row.exclusive);
    }
    return QString();
}

QVariant VersionTableModel::data(const QModelIndex& index, int role) const {
    const VersionInfo* version = versionAt(index.row());
    // Checks row and column before rows.at, which requires an index in range.
    if (!version || index.column() < 0 || index.column() >= ColumnCount)
        return QVariant();
    const Row& row = rows.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
        return text(row, index.column());
    case Qt::ToolTipRole:
        if (index.column() == Path && !version->path.isEmpty())
            return version->path;
        // The build a snapshot of Steam's folder holds: what an update is compared with.
        if (index.column() == Detected && !version->steamBuildId.isEmpty())
            return QStringLiteral("Steam 构建：%1（分支 %2）")
                .arg(version->steamBuildId, version->steamBetaKey.isEmpty()
                                                ? QStringLiteral("public")
                                                : version->steamBetaKey);
        if (index.column() == Physical)
            return QStringLiteral("该版本内按文件身份去重；与其他版本共享的文件仍会各自"
                                  "计入。全局物理占用见汇总行。");
        if (index.column() == Status && row.drifted > 0)
            return QStringLiteral("上次“校验基准”发现 %1 个文件与基准清单不一致；恢复这些文件"
                                  "后再次“校验基准”。")
                .arg(row.drifted);
        if (index.column() == Exclusive)
            return QStringLiteral("只有该版本占用的数据（不与其他版本共享）：删除该版本目录"
                                  "可释放的空间。");
        return QVariant();
    case Qt::UserRole:
        // Only the label column carries the id; asking another column of the same row for it
        // yields an invalid value.
        return index.column() == Label ? QVariant(version->id) : QVariant();
    case RecordTableView::SortRole:
        // Sizes and counts as numbers: "9.99 GB" must come after "512 MB".
        switch (index.column()) {
        case Label:
            return RecordTableView::versionSortKey(version->label);
        case Detected:
            return RecordTableView::versionSortKey(version->detectedVersion);
        case Logical:
            // The raw number is handed out, including a negative one, so in ascending order an
            // unmeasured size of -1 comes before a measured 0.
            return QVariant::fromValue<qint64>(version->logicalBytes);
        case Physical:
            return QVariant::fromValue<qint64>(version->physicalBytes);
        case Files:
            return QVariant::fromValue<qint64>(version->fileCount);
        case Exclusive:
            return QVariant::fromValue<qint64>(row.exclusive);
        }
        // Path, base and status have no sort key of their own and answer with an invalid value.
        return QVariant();
    }
    return QVariant();
}

QVariant VersionTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    // The order must match the column numbers used in text and data; a new column needs its title
    // at the same position. Built once, on first use.
    static const QStringList headers{
        QStringLiteral("标签"),   QStringLiteral("检测版本"), QStringLiteral("路径"),
        QStringLiteral("基准"),   QStringLiteral("逻辑大小"), QStringLiteral("物理占用"),
        QStringLiteral("文件数"), QStringLiteral("状态"),     QStringLiteral("独占")};
    // value gives an empty string for a section beyond the list, where at would require a valid
    // index.
    return headers.value(section);
}
