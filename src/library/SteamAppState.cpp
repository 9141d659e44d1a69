/*
 * Reads Steam's manifest of the game into a SteamAppState and derives decisions from it: whether a
 * snapshot may start, whether an update is coming, whether the game changed during a copy, and
 * which notice to show. The text is searched with regular expressions, not parsed as a tree.
 * `found` is set only once a manifest was opened, and without it the decisions raise no objection;
 * only a manifest that disappears during a copy counts as a change. The notice joins these tests
 * with the builds kept in the library and the build last seen.
 */
#include "library/SteamAppState.h"

#include "library/CompiledRegex.h"
#include "library/GameDir.h"
#include "library/SteamLocations.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

const QString& manifestSuffix() {
    // Starts with a slash, so it is appended to a library root that has no trailing one. Its
    // length is also used to cut a manifest path back to that root.
    static const QString suffix =
        QStringLiteral("/steamapps/appmanifest_%1.acf").arg(QLatin1String(kGameAppId));
    return suffix;
}

// `"key"<white space>"value"`, searched as readSteamInfo searches.
QRegularExpression valuePattern(const char* key) {
    // The quotes around the key make it match as a whole: "buildid" does not hit inside
    // "TargetBuildID". Group 1 is the value, which may be empty.
    return compiledRegex(QStringLiteral("\"%1\"\\s+\"([^\"]*)\"").arg(QLatin1String(key)),
                         QRegularExpression::CaseInsensitiveOption);
}

// `"name" { ... }` of a flat block.
QRegularExpression blockPattern(const char* name) {
    // The inside ends at the first closing brace, so a nested block would cut it short.
    return compiledRegex(QStringLiteral("\"%1\"\\s*\\{([^}]*)\\}").arg(QLatin1String(name)),
                         QRegularExpression::CaseInsensitiveOption);
}

// The first match anywhere in the text; empty when there is none.
QString firstValue(const QString& text, const QRegularExpression& re) {
    const QRegularExpressionMatch match = re.match(text);
    return match.hasMatch() ? match.captured(1) : QString();
}

qint64 number(const QString& text) {
    bool ok = false;
    // Absent, malformed and overflowing values all become 0, which the callers read as no bytes or
    // no time.
    const qint64 value = text.trimmed().toLongLong(&ok);
    return ok ? value : 0;
}

// The inside of a flat block; false when there is none.
bool blockText(const QString& text, const QRegularExpression& re, QString* inside) {
    const QRegularExpressionMatch match = re.match(text);
    // The result tells an absent block from an empty one, which the captured text alone could not.
    if (!match.hasMatch())
        return false;
    *inside = match.captured(1);
    return true;
}

// Steam writes the default branch as no key or as "public".
QString branchKey(const QString& betaKey) {
    return betaKey.compare(QLatin1String("public"), Qt::CaseInsensitive) == 0 ? QString() : betaKey;
}

QString branchName(const QString& betaKey) {
    return betaKey.isEmpty() ? QStringLiteral("public") : betaKey;
}

bool branchSwitchPending(const SteamAppState& state) {
    // Without a mounted block there is nothing to compare, so no switch is reported. User "public"
    // against mounted "" is no switch, as both reduce to empty; user "beta" against mounted "" is
    // one.
    return state.hasMountedConfig &&
           branchKey(state.userBetaKey)
                   .compare(branchKey(state.mountedBetaKey), Qt::CaseInsensitive) != 0;
}

bool knownTarget(const SteamAppState& state) {
    // Both an empty target and "0" mean that no target build is named.
    return !state.targetBuildId.isEmpty() && state.targetBuildId != QLatin1String("0");
}

bool inLibrary(const VersionLibrary& library, const QString& buildId) {
    for (const VersionInfo& version : library.versions) {
        // An entry marked volatileSource does not count as keeping the build, even when its build
        // id is equal.
        if (!version.volatileSource && version.steamBuildId == buildId)
            return true;
    }
    return false;
}

// The bits that say the game folder itself is being changed or is incomplete.
constexpr quint32 kChangingBits = SteamStateFlag::FilesMissing | SteamStateFlag::UpdateRunning |
                                  SteamStateFlag::UpdatePaused | SteamStateFlag::UpdateStarted;

QString readText(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(file.read(4 * 1024 * 1024)); // a few KiB
}

} // namespace

SteamAppState parseSteamAppState(const QString& text) {
    // The patterns are compiled on the first call and shared by later ones.
    static const QRegularExpression installDir = valuePattern("installdir");
    static const QRegularExpression buildId = valuePattern("buildid");
    static const QRegularExpression targetBuildId = valuePattern("TargetBuildID");
    static const QRegularExpression stateFlags = valuePattern("StateFlags");
    static const QRegularExpression bytesToDownload = valuePattern("BytesToDownload");
    static const QRegularExpression bytesDownloaded = valuePattern("BytesDownloaded");
    static const QRegularExpression autoUpdate = valuePattern("AutoUpdateBehavior");
    static const QRegularExpression scheduled = valuePattern("ScheduledAutoUpdate");
    static const QRegularExpression lastUpdated = valuePattern("LastUpdated");
    static const QRegularExpression betaKey = valuePattern("BetaKey");
    static const QRegularExpression userConfig = blockPattern("UserConfig");
    static const QRegularExpression mountedConfig = blockPattern("MountedConfig");

    SteamAppState state;
    state.installDir = firstValue(text, installDir);
    state.buildId = firstValue(text, buildId);
    state.targetBuildId = firstValue(text, targetBuildId);
    bool flagsOk = false;
    const quint32 flagBits = firstValue(text, stateFlags).trimmed().toUInt(&flagsOk);
    // Unreadable flags become 0, and this field records that. Otherwise steamSnapshotBlocker would
    // take the missing FullyInstalled bit for an incomplete game.
    state.hasStateFlags = flagsOk;
    state.stateFlags = flagsOk ? flagBits : 0;
    state.bytesToDownload = number(firstValue(text, bytesToDownload));
    state.bytesDownloaded = number(firstValue(text, bytesDownloaded));
    bool behaviourOk = false;
    const int behaviour = firstValue(text, autoUpdate).trimmed().toInt(&behaviourOk);
    // Absent is -1 because 0 is a real setting, which steamUpdateNotice tests for.
    state.autoUpdateBehavior = behaviourOk ? behaviour : -1;
    state.scheduledAutoUpdate = number(firstValue(text, scheduled));
    state.lastUpdated = number(firstValue(text, lastUpdated));
    // Both blocks may hold a "BetaKey", so the key is searched inside one block at a time; a
    // search of the whole text would return the first one for both.
    QString block;
    if (blockText(text, userConfig, &block))
        state.userBetaKey = firstValue(block, betaKey);
    if (blockText(text, mountedConfig, &block)) {
        // Set even when the block has no "BetaKey": that stands for the default branch, and a move
        // away from it must still show as a pending switch.
        state.hasMountedConfig = true;
        state.mountedBetaKey = firstValue(block, betaKey);
    }
    return state;
}

SteamAppState readSteamAppManifest(const QString& manifestPath) {
    SteamAppState state;
    if (!manifestPath.isEmpty() && QFileInfo(manifestPath).isFile()) {
        QFile file(manifestPath);
        if (file.open(QIODevice::ReadOnly)) {
            // The assignment replaces the whole record, so `found` and `manifestPath` have to be
            // set after it.
            state = parseSteamAppState(QString::fromUtf8(file.read(4 * 1024 * 1024)));
            state.found = true;
        }
    }
    // Kept even when nothing could be read; steamGameDirOf works from this path.
    state.manifestPath = QDir::fromNativeSeparators(manifestPath);
    return state;
}

SteamAppState readSteamAppState(const QString& dir) {
    const QString path = steamManifestPath(dir);
    if (path.isEmpty())
        return SteamAppState();
    return readSteamAppManifest(path);
}

QString steamUpdatingMessage() {
    return QStringLiteral("Steam 正在更新游戏，快照会混入两个构建的文件；请等待更新完成");
}

QString steamSnapshotBlocker(const SteamAppState& state) {
    if (!state.found)
        return QString();
    const bool changing = (state.stateFlags & kChangingBits) != 0;
    const bool incomplete =
        state.hasStateFlags && (state.stateFlags & SteamStateFlag::FullyInstalled) == 0;
    // A queued update has its size but nothing downloaded yet; the folder is still whole.
    const bool downloading =
        state.bytesDownloaded > 0 && state.bytesDownloaded < state.bytesToDownload;
    // With 1000 bytes to download, 300 downloaded blocks the snapshot, while 0 or 1000 does not. A
    // branch switch blocks even when no flag or byte count shows activity yet.
    if (changing || incomplete || downloading || branchSwitchPending(state))
        return steamUpdatingMessage();
    return QString();
}

bool steamUpdatePending(const SteamAppState& state) {
    if (!state.found)
        return false;
    // Wider than the snapshot test by the required and queued bits, which announce an update while
    // the folder can still be copied. FilesMissing is left out: it blocks a snapshot but announces
    // no update.
    const quint32 pendingBits = SteamStateFlag::UpdateRequired | SteamStateFlag::UpdateQueued |
                                SteamStateFlag::UpdateRunning | SteamStateFlag::UpdatePaused |
                                SteamStateFlag::UpdateStarted;
    // With build 100 installed, target 120 is pending by itself, while target 0 or 100 is not.
    return (state.stateFlags & pendingBits) != 0 ||
           (knownTarget(state) && state.targetBuildId != state.buildId) ||
           state.scheduledAutoUpdate > 0 || branchSwitchPending(state);
}

QString steamChangeDuringCopy(const SteamAppState& before, const SteamAppState& after) {
    if (!before.found)
        return QString();
    // These two bits may change during the copy, as queuing an update does not touch the files.
    // They are masked out of both states below.
    const quint32 announce = SteamStateFlag::UpdateRequired | SteamStateFlag::UpdateQueued;
    const bool same =
        after.found && after.buildId == before.buildId && after.userBetaKey == before.userBetaKey &&
        after.mountedBetaKey == before.mountedBetaKey && after.lastUpdated == before.lastUpdated &&
        (after.stateFlags & ~announce) == (before.stateFlags & ~announce) &&
        after.bytesDownloaded == before.bytesDownloaded;
    // Equal fields are not enough, since the download size is not among them: with 500 bytes
    // downloaded throughout, a size that grows from 500 to 900 means a download is now under way.
    if (same && steamSnapshotBlocker(after).isEmpty())
        return QString();
    // A manifest that is gone has no new build to name, so the general wording is used.
    const QString what = after.found && after.buildId != before.buildId
                             ? QStringLiteral("build %1 → %2").arg(before.buildId, after.buildId)
                             : QStringLiteral("更新状态已改变");
    // The text says the copy was deleted, so the caller must remove it, as importSnapshot does on
    // any non-empty result.
    return QStringLiteral("复制期间 Steam 更改了游戏（%1），快照会混入两个构建的文件，已删除；"
                          "请等待更新完成后重新导入")
        .arg(what);
}

QStringList steamAppManifests(const QStringList& gameDirs, const QString& home) {
    QStringList libraries;
    const auto addLibrary = [&libraries](const QString& path) {
        const QString clean = QDir::cleanPath(QDir::fromNativeSeparators(path));
        if (!path.isEmpty() && !libraries.contains(clean))
            libraries.append(clean);
    };
    for (const QString& dir : gameDirs) {
        const QString manifest = steamManifestPath(dir);
        if (manifest.isEmpty())
            continue;
        // The cut goes by length alone and relies on steamManifestPath ending in this same suffix:
        // "D:/Lib/steamapps/appmanifest_251570.acf" leaves "D:/Lib".
        const QString library = manifest.left(manifest.size() - manifestSuffix().size());
        addLibrary(library);
        // The client's own library lists every other one.
        const QString vdf = readText(library + QStringLiteral("/steamapps/libraryfolders.vdf"));
        for (const QString& path : parseLibraryFolders(vdf.toUtf8()))
            addLibrary(path);
    }
    if (!home.isEmpty()) {
        for (const QString& library : steamLibraries(home))
            addLibrary(library);
    }
    // Windows: the client the registry names, and every library it lists.
    const QString registryClient = windowsSteamRoot();
    if (!registryClient.isEmpty()) {
        for (const QString& library : steamLibrariesOf({registryClient}))
            addLibrary(library);
    }
    QStringList manifests, seen;
    for (const QString& library : std::as_const(libraries)) {
        const QString path = library + manifestSuffix();
        const QFileInfo info(path);
        if (!info.isFile())
            continue;
        // Libraries were compared as text, so one reached through a link can be listed twice; the
        // canonical path exposes that. The path as listed is returned, which keeps the suffix
        // steamGameDirOf looks for. The first spelling wins, with those from `gameDirs` ahead.
        const QString identity = info.canonicalFilePath();
        if (seen.contains(identity))
            continue;
        seen.append(identity);
        manifests.append(path);
    }
    return manifests;
}

QString steamGameDirOf(const SteamAppState& state) {
    // A state whose path does not end this way, an empty one included, has no library root to
    // build on. The resulting folder is not checked on disk.
    if (!state.manifestPath.endsWith(manifestSuffix(), Qt::CaseInsensitive))
        return QString();
    const QString library = state.manifestPath.chopped(manifestSuffix().size());
    const QString folder =
        state.installDir.isEmpty() ? QStringLiteral("7 Days To Die") : state.installDir;
    return library + QStringLiteral("/steamapps/common/") + folder;
}

SteamNotice steamUpdateNotice(const SteamAppState& state, const VersionLibrary& library,
                              const QString& lastSeenBuild, const QStringList& muted) {
    SteamNotice notice;
    if (!state.found || state.buildId.isEmpty())
        return notice;
    const bool kept = inLibrary(library, state.buildId);
    const bool pending = steamUpdatePending(state);
    // A build seen for the first time, or one the library keeps, is the new reference; a build
    // that arrived unsnapshotted stays unseen until the user answers.
    if (!pending && (lastSeenBuild.isEmpty() || kept))
        notice.seenBuild = state.buildId;
    if (pending) {
        // Stays empty when the update is known only from flags, a schedule or a branch switch; the
        // text then speaks of a new build without a number.
        const QString target = knownTarget(state) && state.targetBuildId != state.buildId
                                   ? state.targetBuildId
                                   : QString();
        // Build 100 going to 120 on branch "beta" gives "100>120|beta", and an unknown target on
        // the default branch gives "100>|". Muting one update therefore does not silence the next
        // target. The key is set even when the notice stays silent.
        notice.muteKey =
            QStringLiteral("%1>%2|%3").arg(state.buildId, target, branchKey(state.userBetaKey));
        if (kept || muted.contains(notice.muteKey))
            return notice;
        notice.kind = SteamNotice::BeforeUpdate;
        notice.build = state.buildId;
        QStringList lines{QStringLiteral("Steam 即将把游戏从 build %1 更新到 %2（分支 %3）。"
                                         "现在快照当前版本？")
                              .arg(state.buildId,
                                   target.isEmpty() ? QStringLiteral("新的构建")
                                                    : QStringLiteral("build %1").arg(target),
                                   branchName(branchKey(state.userBetaKey)))};
        if (state.scheduledAutoUpdate > 0)
            lines.append(QStringLiteral("Steam 计划于 %1 自动更新。")
                             .arg(QDateTime::fromSecsSinceEpoch(state.scheduledAutoUpdate)
                                      .toString(QStringLiteral("yyyy-MM-dd HH:mm"))));
        if (state.autoUpdateBehavior == 0)
            lines.append(
                QStringLiteral("若想只在启动游戏时更新：在 Steam 库中右键游戏 →“属性”→“更新”，"
                               "把“自动更新”设为“仅在我启动游戏时更新此游戏”。"));
        // A blocked notice is still shown here, with the reason added, because the update is about
        // to replace the build.
        notice.blocked = steamSnapshotBlocker(state);
        if (!notice.blocked.isEmpty())
            lines.append(notice.blocked + QStringLiteral("。"));
        notice.text = lines.join(QLatin1Char('\n'));
        return notice;
    }
    // Only reached when no update is pending. With 100 last seen, 120 installed and not kept, the
    // code goes on to offer a snapshot of 120.
    if (kept || lastSeenBuild.isEmpty() || lastSeenBuild == state.buildId)
        return notice;
    // The folder can be unfit without a pending update, for instance with files missing. The
    // notice then keeps its default kind and carries only the reason, and as the build was not
    // marked seen, a later call can still offer it.
    notice.blocked = steamSnapshotBlocker(state);
    if (!notice.blocked.isEmpty())
        return notice;
    notice.kind = SteamNotice::AfterUpdate;
    notice.build = state.buildId;
    notice.text =
        QStringLiteral("Steam 中的游戏已更新为 build %1：快照为新版本？").arg(state.buildId);
    return notice;
}
