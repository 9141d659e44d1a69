#pragma once

class QCoreApplication;

// Loads Qt's own Chinese texts (standard buttons, file dialogs) for the Chinese interface: from
// Qt's translations folder, else from the copy installed beside the program. Logs which file
// it took, or that none was found. Call after the log handler is installed.
bool installQtTranslations(QCoreApplication& app);
