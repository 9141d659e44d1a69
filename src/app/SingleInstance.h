#pragma once

#include <QObject>
#include <QString>

#include <memory>

class QLockFile;

// One running copy per data folder. The first start holds the lock file "quillborne.lock" there
// (QLockFile; a lock left by a process that no longer runs is taken over, as is one no copy of
// this program leaves behind: empty, unreadable, garbage or a folder). A later start finds it
// held, asks the running copy to bring its window to the front and leaves without writing
// anything. Linux asks with a signal to the holder's process id; Windows with a named event.
// The way to be asked is in place before the lock is taken, so that no activation ever finds
// the first copy without it (a signal's default action would end the process).
class SingleInstance : public QObject {
    Q_OBJECT
public:
    enum class Outcome {
        First,          // this process holds the lock until the object is destroyed
        AlreadyRunning, // another live process holds it and was asked to show itself
        Failed,         // no lock could be taken: errorText() says why
    };

    explicit SingleInstance(const QString& dataDir, QObject* parent = nullptr);
    ~SingleInstance() override;

    // Called first thing in main: from here on the activation signal is caught and kept for
    // the event loop (a start that finds this process's id in a lock file, even one left by an
    // earlier process of the same id, may signal it at any moment). Nothing on Windows.
    static void prepareProcess();

    Outcome acquire();
    QString errorText() const { return error; }

    // The lock file's path in the data folder.
    static QString lockFilePath(const QString& dataDir);
    // What a second start tells the user.
    static QString alreadyRunningText();

Q_SIGNALS:
    // A later start asked this, the first, copy to show its window.
    void activationRequested();

private:
    bool listenForActivation();
    enum class Asked { Yes, No, HolderGone };
    Asked askHolderToActivate(qint64 pid, const QString& host);
    // The process named in a readable lock is no running copy on this data folder.
    bool holderGone(qint64 pid, const QString& host) const;
    // Removes what stands at the lock's name and is no lock of a live copy; false with the
    // reason when it cannot be removed, "busy" when another start is removing it right now.
    bool removeLeftover(const QString& path, QString* reason, bool* busy);

    QString dataDir;
    QString error;
    std::unique_ptr<QLockFile> lock;
    struct Listener;
    std::unique_ptr<Listener> listener;
};
