// Network panel: placeholder until the socket components land.
#include "ui/form1.h"

void TForm1::CreateSocketComponents() {}
void TForm1::ComboBox2Change(TObject *) {}
void TForm1::Button4Click(TObject *) {}
void TForm1::Button3Click(TObject *) {}
void TForm1::ClientSocket1Connect(TObject *, TCustomWinSocket *) {}
void TForm1::ClientSocket1Disconnect(TObject *, TCustomWinSocket *) {}
void TForm1::ClientSocket1Read(TObject *, TCustomWinSocket *) {}
void TForm1::ClientSocket1Error(TObject *, TCustomWinSocket *, TErrorEvent &, int &) {}
void TForm1::ServerSocket1ClientConnect(TObject *, TCustomWinSocket *) {}
void TForm1::ServerSocket1ClientDisconnect(TObject *, TCustomWinSocket *) {}
void TForm1::ServerSocket1ClientRead(TObject *, TCustomWinSocket *) {}
void TForm1::ServerSocket1ClientError(TObject *, TCustomWinSocket *, TErrorEvent &, int &) {}
