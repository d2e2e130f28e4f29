#include "app/command_line_presets.h"

#include <iostream>
#include <string>
#include <vector>

#include <QTimer>

#include "compat/vcl/stdctrls.h"
#include "window/form1.h"
#include "window/panel_states.h"

namespace {

// The item of a list whose text is text; -1 when none.
int ItemOf(TComboBox *list, const std::string &text)
{
    for (int i = 0; i < list->ItemCount(); ++i)
        if (list->Item(i) == text)
            return i;
    return -1;
}

void Pick(TComboBox *list, const std::string &text)
{
    const int index = ItemOf(list, text);
    if (index >= 0)
        list->PickItem(index);
}

} // namespace

std::optional<int> ReadCommandLine(int argc, char **argv, CommandLine *options)
{
    CommandLineResult result;
    const std::optional<int> exitCode =
        HandleCommandLine(std::vector<std::string>(argv, argv + argc), std::cout, std::cerr, &result);
    *options = result.options;
    return exitCode;
}

void ApplyCommandLineOnceShown(TForm1 *form, const CommandLine &options)
{
    QTimer::singleShot(0, [form, options] { ApplyCommandLine(form, options); });
}

void ApplyCommandLine(TForm1 *form, const CommandLine &options)
{
    if (options.port)
        Pick(form->ComboBox1, *options.port);
    if (options.baud)
        Pick(form->ComboBox3, std::to_string(*options.baud));
    // Before the presses below, so that their sessions are logged from the
    // first received byte.
    if (options.logDir)
        form->LogEveryPanelTo(*options.logDir);
    if (options.open)
        form->Button1->Click();
    if (options.connect) {
        form->ComboBox2->PickItem(int(NetworkMode::Client));
        form->Edit1->SetText(options.connect->host);
        form->Edit2->SetText(std::to_string(options.connect->port));
        form->Button4->Click();
    } else if (options.server) {
        form->ComboBox2->PickItem(int(NetworkMode::Server));
        form->Button4->Click();
    }
}
