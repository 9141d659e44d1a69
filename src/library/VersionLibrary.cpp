/*
 * Keeps the registered game versions, the chosen base and the version overrides of saves in
 * memory, and reads and writes them as library.json. loadLibrary checks the file, builds the
 * entries and finishes with refreshVersionFlags; changes then made in memory are written when
 * saveLibrary is called. baseVersionId decides which version is the base, and each entry's isBase
 * is derived from it. A file that cannot be used is noted under its path by the JSON file helpers,
 * and libraryWriteRefusal turns that note into the text for read-only running.
 */
#include "library/VersionLibrary.h"

#include "app/AppPaths.h"
#include "app/JsonFile.h"
#include "fs/DiskOps.h"
#include "fs/Paths.h"
#include "library/CompiledRegex.h"
#include "library/GameVersion.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>

#include <algorithm>
#include <cmath>
#include <limits>

// Works on the text alone, so it also serves paths that do not exist, and links are not resolved.
// "C:\Games\Old\..\A\" becomes "C:/Games/A".
QString normalizedDirPath(const QString& path) {
    // Both separator kinds count on every platform, so stored Windows paths compare the same
    // when the library is read elsewhere.
    QString slashed = path;
    slashed.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return QDir::cleanPath(slashed);
}

// Letter case is ignored on every platform, so "/games/A" and "/games/a" count as one directory.
bool sameDirectory(const QString& first, const QString& second) {
    return normalizedDirPath(first).compare(normalizedDirPath(second), Qt::CaseInsensitive) == 0;
}

// The same form is stored as the key in library.json, so changing it would leave stored overrides
// unfound.
QString saveOverrideKey(const QString& worldName, const QString& saveName) {
    return worldName + QLatin1Char('/') + saveName;
}

namespace {

// A template so that a const list yields a const pointer and a plain list a mutable one, from one
// body.
template <typename List> auto findById(List& versions, const QString& id) {
    for (auto& version : versions) {
        if (version.id == id)
            return &version;
    }
    // decltype does not evaluate versions[0], so an empty list is fine here. The cast gives null
    // the same type as the other return, which `auto` requires.
    return decltype(&versions[0])(nullptr);
}

// Matches as sameDirectory does, but normalizes the wanted path once instead of for each entry.
template <typename List> auto findByPath(List& versions, const QString& path) {
    const QString wanted = normalizedDirPath(path);
    for (auto& version : versions) {
        if (normalizedDirPath(version.path).compare(wanted, Qt::CaseInsensitive) == 0)
            return &version;
    }
    return decltype(&versions[0])(nullptr);
}

qint64 int64Member(const QJsonObject& object, const QString& key) {
    const QJsonValue value = object.value(key);
    if (!value.isDouble())
        return 0;
    // Whole numbers are kept exactly (also beyond 2^53); fractions are truncated.
    const qint64 whole = value.toInteger(std::numeric_limits<qint64>::min());
    // The minimum marks a value that is no whole number: 1536.7 yields the marker and is truncated
    // below to 1536. A stored number equal to the marker goes the same way and ends as 0, being
    // out of range.
    if (whole != std::numeric_limits<qint64>::min())
        return whole;
    const double number = std::trunc(value.toDouble());
    // Converting a double beyond the range of qint64 is undefined in C++, hence limits just inside
    // it. The negated form also catches NaN, for which both comparisons are false.
    if (!(number > -9.2e18 && number < 9.2e18))
        return 0;
    return qint64(number);
}

VersionInfo versionFromJson(const QJsonObject& object) {
    VersionInfo info;
    info.id = jsonString(object, QStringLiteral("id"));
    info.label = jsonString(object, QStringLiteral("label"));
    info.detectedVersion = jsonString(object, QStringLiteral("detectedVersion"));
    info.path = jsonString(object, QStringLiteral("path"));
    // Only the flag as stored. loadLibrary uses it to find a base when the file names none, and
    // refreshVersionFlags then overwrites it.
    info.isBase = jsonBool(object, QStringLiteral("isBase"), false);
    info.volatileSource = jsonBool(object, QStringLiteral("volatileSource"), false);
    info.steamBuildId = jsonString(object, QStringLiteral("steamBuildId"));
    info.steamBetaKey = jsonString(object, QStringLiteral("steamBetaKey"));
    info.logicalBytes = int64Member(object, QStringLiteral("logicalBytes"));
    info.fileCount = object.value(QStringLiteral("fileCount")).toInt(0);
    info.manifest = jsonString(object, QStringLiteral("manifest"));
    return info;
}

// `exists` is not written, since it describes the disk at the moment of a refresh.
QJsonObject versionToJson(const VersionInfo& info, const QString& baseVersionId) {
    QJsonObject object;
    object.insert(QStringLiteral("detectedVersion"), info.detectedVersion);
    object.insert(QStringLiteral("fileCount"), info.fileCount);
    object.insert(QStringLiteral("id"), info.id);
    // Taken from baseVersionId and not from info.isBase, so a stale flag in memory does not reach
    // the file.
    object.insert(QStringLiteral("isBase"), !baseVersionId.isEmpty() && info.id == baseVersionId);
    object.insert(QStringLiteral("label"), info.label);
    object.insert(QStringLiteral("logicalBytes"), info.logicalBytes);
    object.insert(QStringLiteral("manifest"), info.manifest);
    object.insert(QStringLiteral("path"), info.path);
    object.insert(QStringLiteral("steamBetaKey"), info.steamBetaKey);
    object.insert(QStringLiteral("steamBuildId"), info.steamBuildId);
    object.insert(QStringLiteral("volatileSource"), info.volatileSource);
    return object;
}

} // namespace

// All checks come before the append, so a refusal leaves the list unchanged. Labels are not
// compared here; checkLabelFree does that separately. The flags isBase and exists stay as the
// caller set them until refreshVersionFlags runs.
bool VersionLibrary::addVersion(const VersionInfo& info, QString* error) {
    if (info.id.isEmpty() || info.path.isEmpty()) {
        if (error)
            *error = QStringLiteral("版本 id 或路径为空");
        return false;
    }
    // Ids are ASCII, so characters are bytes here.
    if (info.id.size() > kMaxVersionIdLength || info.id.toUtf8().size() > kMaxVersionIdLength) {
        if (error)
            *error = QStringLiteral("版本 id 过长（最多 %1 个字符）：%2")
                         .arg(kMaxVersionIdLength)
                         .arg(info.id.left(40) + QStringLiteral("…"));
        return false;
    }
    if (findVersionById(info.id)) {
        if (error)
            *error = QStringLiteral("版本 id 已存在：%1").arg(info.id);
        return false;
    }
    // Paths are compared in normalized form: with "D:\Games\A" registered, "d:/games/a/" is
    // refused.
    if (findVersionByPath(info.path)) {
        if (error)
            *error = QStringLiteral("该目录已登记：%1").arg(info.path);
        return false;
    }
    // Appending may move the entries in memory, so pointers obtained earlier from the find methods
    // must not be used afterwards.
    versions.append(info);
    return true;
}

bool VersionLibrary::checkLabelFree(const QString& label, QString* error,
                                    const QString& exceptId) const {
    const QString wanted = normalizeVersionLabel(label);
    // A label that normalizes to nothing clashes with no other, so several versions may go without
    // one.
    if (wanted.isEmpty())
        return true;
    for (const VersionInfo& version : versions) {
        // exceptId lets a version keep its own label while it is edited. An empty exceptId
        // excludes nobody, as loadLibrary and addVersion refuse empty ids.
        if (version.id == exceptId ||
            normalizeVersionLabel(version.label).compare(wanted, Qt::CaseInsensitive) != 0)
            continue;
        if (error)
            *error = QStringLiteral("已有标签为 %1 的版本：%2\n请换一个标签，以便区分两个版本。")
                         .arg(version.label, QDir::toNativeSeparators(version.path));
        return false;
    }
    return true;
}

bool VersionLibrary::removeVersion(const QString& id) {
    for (qsizetype i = 0; i < versions.size(); ++i) {
        if (versions[i].id == id) {
            versions.removeAt(i);
            // Cleared together with the entry, as the id would otherwise name a version that is
            // gone. No other version takes over as base.
            if (baseVersionId == id)
                baseVersionId.clear();
            return true;
        }
    }
    return false;
}

// Both checks come before the assignment, so a refusal keeps the previous base.
bool VersionLibrary::setBaseVersion(const QString& id, QString* error) {
    const VersionInfo* version = findVersionById(id);
    if (!version) {
        if (error)
            *error = QStringLiteral("版本不存在：%1").arg(id);
        return false;
    }
    // Steam may change the files of such a folder, so it cannot serve as a fixed reference.
    if (version->volatileSource) {
        if (error)
            *error = QStringLiteral("该目录位于 Steam 管理范围，不能作为基准");
        return false;
    }
    baseVersionId = id;
    // Goes through the whole list, because the former base has to lose its flag too.
    for (VersionInfo& info : versions)
        info.isBase = info.id == id;
    return true;
}

// The pointer leads into `versions` and holds only until that list is changed; null when no entry
// has the id.
VersionInfo* VersionLibrary::findVersionById(const QString& id) {
    return findById(versions, id);
}

const VersionInfo* VersionLibrary::findVersionById(const QString& id) const {
    return findById(versions, id);
}

VersionInfo* VersionLibrary::findVersionByPath(const QString& path) {
    return findByPath(versions, path);
}

const VersionInfo* VersionLibrary::findVersionByPath(const QString& path) const {
    return findByPath(versions, path);
}

// Also null when baseVersionId names an id that is not in the list, which a loaded file can
// contain, so a non-empty id does not spare the caller the null test.
VersionInfo* VersionLibrary::baseVersion() {
    return baseVersionId.isEmpty() ? nullptr : findVersionById(baseVersionId);
}

const VersionInfo* VersionLibrary::baseVersion() const {
    return baseVersionId.isEmpty() ? nullptr : findVersionById(baseVersionId);
}

// Each run of other characters becomes one dash: "V 1.2 (b3)" turns into "v-1.2-b3-" and, trimmed,
// "v-1.2-b3". If that id is taken, the next try is "v-1.2-b3-2". The id is only proposed; it is
// not reserved until addVersion stores it.
QString VersionLibrary::makeVersionId(const QString& label) const {
    static const QRegularExpression outside = compiledRegex(QStringLiteral("[^a-z0-9.]+"));
    QString base = label.toLower();
    base.replace(outside, QStringLiteral("-"));
    // The first `length` characters without dashes at either end.
    const auto trimmed = [&base](qsizetype length) {
        qsizetype start = 0;
        while (start < base.size() && base[start] == QLatin1Char('-'))
            ++start;
        // Counted from the first character kept, so leading dashes do not use up the length. The
        // cut can fall right behind a dash, which is why the end is trimmed after it.
        qsizetype end = std::min(base.size(), start + length);
        while (end > start && base[end - 1] == QLatin1Char('-'))
            --end;
        const QString part = base.mid(start, end - start);
        // A label without a usable character, such as one wholly in Chinese, would otherwise give
        // an empty id, which addVersion refuses.
        return part.isEmpty() ? QStringLiteral("version") : part;
    };
    const QString whole = trimmed(kMaxVersionIdLength);
    if (!findVersionById(whole))
        return whole;
    for (qint64 n = 2;; ++n) {
        const QString suffix = QStringLiteral("-%1").arg(n);
        // The base gives up as many characters as the suffix needs, so the length limit of
        // addVersion still holds: for "-10" it is cut three characters shorter. The suffix goes on
        // after the cut, or a long label would lose it and never become unique.
        const QString candidate = trimmed(kMaxVersionIdLength - suffix.size()) + suffix;
        if (!findVersionById(candidate))
            return candidate;
    }
}

// `exists` is true or false as of this call, so refresh again after folders appear or vanish. With
// an empty baseVersionId no entry is flagged.
void VersionLibrary::refreshVersionFlags() {
    for (VersionInfo& info : versions) {
        info.exists = isExistingDir(info.path);
        info.isBase = !baseVersionId.isEmpty() && info.id == baseVersionId;
    }
}

QString VersionLibrary::saveVersionOverride(const QString& worldName,
                                            const QString& saveName) const {
    // A save without an override gives an empty string, and looking it up adds no entry.
    return saveVersionOverrides.value(saveOverrideKey(worldName, saveName));
}

// The result is also the name under which the JSON helpers note a file as seen or damaged, so
// every caller builds it here to get the same spelling. A root such as "D:\" already ends in a
// separator and gets no second one.
QString libraryFilePath(const QString& root) {
    QString path = QDir::toNativeSeparators(root);
    if (!path.endsWith(QDir::separator()))
        path += QDir::separator();
    return path + QStringLiteral("library.json");
}

namespace {

JsonFileTexts libraryTexts(const QString& path) {
    // The texts are assigned by position, so their order must follow the members of JsonFileTexts.
    return {QStringLiteral("无法读取版本库 %1：").arg(path), QStringLiteral("版本库格式错误："),
            QStringLiteral("无法写入版本库："), QStringLiteral("保存版本库失败："),
            QStringLiteral("使用空白版本库")};
}

// A top-level member of another type than this program writes: dropping it would lose what it
// holds (a hand edit that wrote an object for the list), so the file counts as damaged.
QString wrongTopLevelMember(const QJsonObject& object) {
    // An absent member passes, as an older or shorter file may lack it; an explicit null is a
    // value of another type and counts as wrong.
    const auto wrong = [&object](const QString& key, QJsonValue::Type type) {
        const QJsonValue value = object.value(key);
        return !value.isUndefined() && value.type() != type;
    };
    if (wrong(QStringLiteral("baseVersionId"), QJsonValue::String))
        return QStringLiteral("“baseVersionId”不是字符串");
    if (wrong(QStringLiteral("versions"), QJsonValue::Array))
        return QStringLiteral("“versions”不是数组");
    if (wrong(QStringLiteral("saveVersionOverrides"), QJsonValue::Object))
        return QStringLiteral("“saveVersionOverrides”不是对象");
    return QString();
}

} // namespace

VersionLibrary loadLibrary(const QString& versionRoot, QString* error) {
    VersionLibrary library;
    library.root = QDir::toNativeSeparators(versionRoot);
    // Without a root there is no file to look for, and the empty library is no error.
    if (versionRoot.trimmed().isEmpty())
        return library;
    const QString path = libraryFilePath(versionRoot);
    if (!entryExists(path)) {
        // A missing file is no error either: the library starts empty. The path is still noted,
        // for the later comparison in libraryChangedOnDisk.
        noteJsonFileSeen(path);
        return library;
    }

    QJsonObject object;
    if (!readJsonObjectFile(path, &object, libraryTexts(path), error))
        return library;
    if (const QString wrong = wrongTopLevelMember(object); !wrong.isEmpty()) {
        const QString text = QStringLiteral("版本库格式错误：") + wrong;
        // The text was valid JSON, so this fault is found only here. The note is what lets
        // libraryWriteRefusal report it later.
        noteJsonFileDamaged(path, text);
        if (error)
            *error = text;
        return library;
    }

    library.baseVersionId = jsonString(object, QStringLiteral("baseVersionId"));
    QString firstFlaggedBase;
    for (const QJsonValue& element : object.value(QStringLiteral("versions")).toArray()) {
        if (!element.isObject())
            continue;
        VersionInfo info = versionFromJson(element.toObject());
        if (info.id.isEmpty() || info.path.isEmpty())
            continue;
        // Only the first flagged entry is remembered, so several flags in the file still lead to
        // one base.
        if (info.isBase && firstFlaggedBase.isEmpty())
            firstFlaggedBase = info.id;
        library.versions.append(info);
    }
    const QJsonObject overrides = object.value(QStringLiteral("saveVersionOverrides")).toObject();
    for (auto it = overrides.begin(); it != overrides.end(); ++it) {
        if (it.value().isString())
            library.saveVersionOverrides.insert(it.key(), it.value().toString());
    }
    // The stored id wins over the flags: with baseVersionId "b" and the flag on "a", b becomes the
    // base.
    if (library.baseVersionId.isEmpty())
        library.baseVersionId = firstFlaggedBase;
    // Has to come last, as it needs the full list and the final baseVersionId to replace the flags
    // read from the file.
    library.refreshVersionFlags();
    return library;
}

// An empty result means that no damage is noted for the file. The file is not read again here; the
// answer rests on what an earlier load noted.
QString libraryWriteRefusal(const QString& versionRoot) {
    if (versionRoot.trimmed().isEmpty())
        return QString();
    const QString path = libraryFilePath(versionRoot);
    const QString damage = jsonFileDamage(path);
    if (damage.isEmpty())
        return QString();
    return QStringLiteral("版本库文件 %1 无法使用，本次以只读方式运行，不会改动它：\n%2\n\n"
                          "请修复该文件后按 F5 重新读取，或在窗口上方选择“使用空白版本库”"
                          "（原文件保留为 library.json.damaged-<时间>）。")
        .arg(path, damage);
}

bool setLibraryFileAside(const QString& versionRoot, QString* keptAs, QString* error) {
    return setJsonFileAside(libraryFilePath(versionRoot), keptAs, error);
}

bool libraryChangedOnDisk(const QString& versionRoot) {
    // A blank root has no library file, so it never counts as changed.
    return !versionRoot.trimmed().isEmpty() &&
           jsonFileChangedSinceSeen(libraryFilePath(versionRoot));
}

bool saveLibrary(const VersionLibrary& library, QString* error) {
    // The root may not exist before the first save, and the file cannot be created without it.
    if (!ensureDir(library.root, error))
        return false;

    QJsonArray versions;
    // Entries keep their list order, which matters on loading, where the first flagged entry is
    // the fallback base.
    for (const VersionInfo& info : library.versions)
        versions.append(versionToJson(info, library.baseVersionId));
    QJsonObject overrides;
    for (auto it = library.saveVersionOverrides.begin(); it != library.saveVersionOverrides.end();
         ++it)
        overrides.insert(it.key(), it.value());
    // Built from the library alone, so members a hand edit added to the old file are not in this
    // object.
    QJsonObject object;
    object.insert(QStringLiteral("baseVersionId"), library.baseVersionId);
    object.insert(QStringLiteral("saveVersionOverrides"), overrides);
    // loadLibrary does not look at this number, so raising it alone changes nothing on loading.
    object.insert(QStringLiteral("schema"), 1);
    object.insert(QStringLiteral("versions"), versions);

    const QString path = libraryFilePath(library.root);
    return writeJsonObjectFile(path, object, libraryTexts(path), error);
}
