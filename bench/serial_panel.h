// The serial panel of a bench's window opened as an operator opens it: COM4
// (linked to a pseudo-terminal by the bench) at 115200, then the open button.
#pragma once

#include <cstdio>

#include "compat/comm/comm.h"
#include "compat/vcl/stdctrls.h"
#include "window/form1.h"

// False, with a line on stderr, when the port did not open.
inline bool OpenSerialPanelOnCom4(TForm1 *form)
{
    constexpr int kCom4 = 3;
    constexpr int k115200 = 11;
    form->ComboBox1->SetItemIndex(kCom4);
    form->ComboBox3->SetItemIndex(k115200);
    form->Button1->Click();
    if (form->Comm1->ComHandle())
        return true;
    std::fprintf(stderr, "the port did not open\n");
    return false;
}
