#pragma once

class QCoreApplication;

// Installs Qt's own Chinese translation (qtbase_zh_CN.qm from the system's Qt translations), so
// that the standard buttons and the file dialogs speak the language of the rest of the window.
// Returns false, changing nothing, when the translation is not installed.
bool InstallQtChineseTranslation(QCoreApplication& app);
