#pragma once

#include <QObject>
#include <QString>

#include <memory>

class QLockFile;

// One running copy per data folder. The first start holds the lock file "quillborne.lock" there
// (QLockFile; a lock left by a process that no longer runs is taken over). A later start finds
// it held, asks the running copy to bring its window to the front and leaves without writing
// anything. Linux asks with a signal to the holder's process id; Windows with a named event.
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
    bool askHolderToActivate();

    QString dataDir;
    QString error;
    std::unique_ptr<QLockFile> lock;
    struct Listener;
    std::unique_ptr<Listener> listener;
};
