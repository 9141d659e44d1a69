#pragma once

#include "app/AppConfig.h"

#include <QDialog>

class Dialogs;
class QCheckBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;

// Edits a copy of the settings; OK checks the input in a fixed order, writes "config.json" and
// only then closes as accepted.
class SettingsDialog : public QDialog {
    Q_OBJECT
public:
    // `dialogs` receives the messages and folder choosers; null means the real Qt ones.
    explicit SettingsDialog(const AppConfig& settings, QWidget* parent = nullptr,
                            Dialogs* dialogs = nullptr);

    // The copy; after an accepted dialog it holds what was written.
    const AppConfig& settings() const { return config; }

public Q_SLOTS:
    void accept() override;

public:
    // Members in this order; public so that tests can fill in the form.
    AppConfig config;
    QLineEdit* versionRootEdit = nullptr;
    QLineEdit* savesEdit = nullptr;
    QLineEdit* saveLibraryEdit = nullptr;
    QLineEdit* steamEdit = nullptr;
    QCheckBox* noEacBox = nullptr;
    QCheckBox* skipIntroBox = nullptr;
    QCheckBox* autoLoadBox = nullptr;
    QLineEdit* extraArgsEdit = nullptr;
    QPlainTextEdit* excludesEdit = nullptr;
    // Shown while the saves folder does not exist yet.
    QLabel* savesNote = nullptr;
    // Outside Windows: the Proton that starts a Windows build (null on Windows).
    QLineEdit* protonEdit = nullptr;

private:
    QWidget* folderRow(const QString& title, const QString& text, QLineEdit** edit);
    // Buttons after a row's field that put a folder found on this machine into it when pressed.
    void addSuggestions(QLineEdit* edit, const QList<QPair<QString, QString>>& labelsAndPaths);
    void warn(const QString& text);

    Dialogs* dialogs = nullptr; // not owned
};
