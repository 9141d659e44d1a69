#pragma once

#include "library/VersionLibrary.h"

#include <QString>

#include <functional>

// Rules about registered versions that more than one command asks: which game version a record
// stands for, who may become the base or be deduplicated, when a version's folder must not be
// deleted with it, and the deletion itself.

// The detected game version, or the label while the game has not reported one.
QString gameVersionOf(const VersionInfo& version);

// "label" or "label（detected）", as messages and the save table name a version.
QString versionDisplayName(const VersionInfo& version);

// What a hard-link command is about to do with its target.
enum class LinkStep {
    ChooseBase, // a folder picked in a dialog becomes the base (target: the folder)
    SetBase,    // a registered version becomes the base (target: its id)
    Dedup,      // a registered version is linked against the base (target: its id)
};

// How far the checks go: the record flags only (enough to enable a button, no disk access), or
// everything the command checks before it changes anything.
enum class LinkDepth { Records, Full };

struct LinkVerdict {
    bool allowed = true;
    QString refusal; // ready to show; empty with !allowed when the command just does nothing
};

// The one answer to "may this target take this step", checked in the order the commands give
// their refusals. A ChooseBase folder is expected to be a complete game folder already.
LinkVerdict checkLinkStep(const VersionLibrary& library, LinkStep step, const QString& target,
                          LinkDepth depth = LinkDepth::Full);

// Why a folder that joins the library (the version root a snapshot is copied into, or an
// existing folder registered as a version) could not be linked with the base.
enum class VolumeProblem {
    None,
    NoHardLinks, // its file system holds no hard links (NTFS on Windows), or cannot be read
    OtherVolume, // it is not on the base's volume
};

struct VolumeCheck {
    VolumeProblem problem = VolumeProblem::None;
    QString detail; // the file layer's ready text; the command says what it means for it
    bool ok() const { return problem == VolumeProblem::None; }
};

// The one volume rule of import and add-existing (and a dropped folder): the folder's file system
// can hold hard links, and it lies on the base's volume when the library has a base. The first
// problem only: on a file system without hard links the volume no longer matters.
VolumeCheck checkLinkVolume(const VersionLibrary& library, const QString& folder);

// A change that a background task's completion makes to the library the task started from. The
// settings may switch to another version root while a task runs: the change then goes into the
// library file of the task's root, read afresh, and the library in use stays as it is.
struct TaskLibraryChange {
    bool inUse = false;   // the task's root is still the one in use: `library` is its changed
                          // copy, for the window to take and save as any command does
    bool changed = false; // the change was made (another root's file was written too, unless
                          // saveError says otherwise)
    VersionLibrary library;
    QString error;     // nothing changed: the other root's file could not be read, or the change
                       // refused (its text)
    QString saveError; // another root's file could not be written after the change
};

// The one way a completion registers (or removes) what its task did: `change` is made to the
// library of `taskRoot`, and returns false (with its text) to refuse.
TaskLibraryChange changeTaskLibrary(const VersionLibrary& inUse, const QString& taskRoot,
                                    const std::function<bool(VersionLibrary&, QString*)>& change);

// What a command is about to do with a version's folder while its game may be running.
enum class FolderAction { Dedup, BreakLinks, Delete, Launch };

// Why the command must wait: a program runs from the version's folder (the game, or Wine or
// Proton running it), whose files it holds open. Empty when none does. Dedup at LinkDepth::Full
// asks it too.
QString runningGameRefusal(const VersionInfo& version, FolderAction action);

// Why the version's folder must not be deleted with it: it is or holds the version root, or it
// overlaps another registered version's folder. Empty when nothing else lives there.
QString directoryDeletionConflict(const VersionLibrary& library, const QString& versionRoot,
                                  const QString& id);

// Deletes the folder (a link is removed, never followed). On failure the error says what is
// left: the folder and how many entries remain in it. A missing folder is no error.
bool removeVersionFolder(const QString& path, QString* error = nullptr);
