// Qt's own texts (a text field's menu, the file dialogs, progress and message
// boxes) in Chinese, as the window's own texts are, so that a menu speaks one
// language.
#pragma once

// Installs Qt's Chinese translation (qtbase_zh_CN.qm, Debian's
// qt6-translations-l10n) in the application.  Call after the QApplication is
// made and before the first menu or dialog is built.  False when the
// translation is not installed: Qt's texts then stay English.
bool InstallQtChineseTranslation();
