// The file dialogs of the receive memos' "Save As…" and "Log to file…": Qt's
// own dialog (not the desktop's), so that it looks the same everywhere and
// can be driven like the window.  Each proposes a name in the folder used last
// for its purpose (remembered in the program's settings) and offers its
// formats as the dialog's file types.
#pragma once

#include <string>

#include "memo/tools/core/history_save.h"

class QWidget;

struct SaveChoice {
    std::string path;
    history::SaveFormat format = history::SaveFormat::Raw;
};
// selection: what is saved is the memo's selection, which the title says.
// False when the operator cancels.
bool AskSaveTarget(QWidget *parent, bool selection, const std::string &proposedName, SaveChoice &choice);

struct LogChoice {
    std::string path;
    bool withTimes = false;
};
// A log appends to a file that exists, so the dialog does not ask to replace it.
bool AskLogTarget(QWidget *parent, const std::string &proposedName, LogChoice &choice);
