// Serial panel: placeholder until the serial port component lands.
#include "ui/form1.h"

void TForm1::CreateComm1() {}
void TForm1::Button1Click(TObject *) {}
void TForm1::Button2Click(TObject *) {}
void TForm1::Comm1ReceiveData(TObject *, void *, uint16_t) {}
