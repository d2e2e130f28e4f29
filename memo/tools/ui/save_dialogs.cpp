#include "memo/tools/ui/save_dialogs.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>

#include "compat/vcl/settings.h"

namespace {

QString Utf8(const char *text) { return QString::fromUtf8(text); }

// The receive tools' group of the program's settings.
constexpr char kGroup[] = "receive";
constexpr char kSaveFolderKey[] = "saveFolder";
constexpr char kLogFolderKey[] = "logFolder";

// The file types, in the order of their formats.
const char *const kSaveTypes[] = {"原始字节 (*)", "带时间的文本 (*)", "十六进制行 (*)"};
const history::SaveFormat kSaveFormats[] = {history::SaveFormat::Raw, history::SaveFormat::Times,
                                            history::SaveFormat::Hex};
const char *const kLogTypes[] = {"原始字节 (*.log)", "带时间的文本 (*.log)"};

QString LastFolder(const char *key)
{
    SettingsGroup settings{QLatin1String(kGroup)};
    const QString folder = settings.value(key).toString();
    return !folder.isEmpty() && QFileInfo(folder).isDir() ? folder : QDir::homePath();
}

void RememberFolder(const char *key, const QString &file)
{
    SettingsGroup settings{QLatin1String(kGroup)};
    settings.setValue(key, QFileInfo(file).absolutePath());
}

// Runs the dialog; the chosen file and the index of the chosen type, or an
// empty name when cancelled.
QString Ask(QWidget *parent, const QString &title, const char *folderKey, const std::string &proposedName,
            const QStringList &types, bool confirmOverwrite, int &type)
{
    QFileDialog dialog(parent, title);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setOption(QFileDialog::DontConfirmOverwrite, !confirmOverwrite);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setNameFilters(types);
    dialog.selectNameFilter(types.value(0));
    dialog.setDirectory(LastFolder(folderKey));
    dialog.selectFile(QFile::decodeName(proposedName.c_str()));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return QString();
    const QString file = dialog.selectedFiles().first();
    type = std::max(0, int(types.indexOf(dialog.selectedNameFilter())));
    RememberFolder(folderKey, file);
    return file;
}

} // namespace

bool AskSaveTarget(QWidget *parent, bool selection, const std::string &proposedName, SaveChoice &choice)
{
    QStringList types;
    for (const char *type : kSaveTypes)
        types << Utf8(type);
    int type = 0;
    const QString file =
        Ask(parent, Utf8(selection ? "将选中内容另存为" : "另存为"), kSaveFolderKey, proposedName, types, true, type);
    if (file.isEmpty())
        return false;
    choice.path = QFile::encodeName(file).toStdString();
    choice.format = kSaveFormats[type];
    return true;
}

bool AskLogTarget(QWidget *parent, const std::string &proposedName, LogChoice &choice)
{
    QStringList types;
    for (const char *type : kLogTypes)
        types << Utf8(type);
    int type = 0;
    const QString file = Ask(parent, Utf8("记录到文件"), kLogFolderKey, proposedName, types, false, type);
    if (file.isEmpty())
        return false;
    choice.path = QFile::encodeName(file).toStdString();
    choice.withTimes = type == 1;
    return true;
}
