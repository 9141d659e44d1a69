/*
 * Tries the folders in order and installs the first qtbase_zh_CN that loads, so a copy in Qt's own
 * folder wins over the other two.
 */
#include "app/QtTranslations.h"

#include <QCoreApplication>
#include <QDir>
#include <QLibraryInfo>
#include <QTranslator>

bool installQtTranslations(QCoreApplication& app) {
    const QString appDir = QCoreApplication::applicationDirPath();
    const QStringList folders = {
        QLibraryInfo::path(QLibraryInfo::TranslationsPath),
        appDir + QStringLiteral("/../share/quillborne/translations"), // installed on Linux
        appDir + QStringLiteral("/translations"),                     // a portable folder
    };
    // Parented to app because installTranslator takes no ownership and the translator must outlive
    // this call.
    auto* translator = new QTranslator(&app);
    for (const QString& folder : folders) {
        if (translator->load(QStringLiteral("qtbase_zh_CN"), folder)) {
            QCoreApplication::installTranslator(translator);
            qInfo("Qt translations loaded from %s", qPrintable(QDir::cleanPath(folder)));
            return true;
        }
    }
    // Not installed at this point, so nothing else uses it.
    delete translator;
    qWarning("Qt's Chinese translations (qtbase_zh_CN.qm) not found; Qt's own buttons stay in "
             "English");
    return false;
}
