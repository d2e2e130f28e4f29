#include "compat/vcl/codepage.h"

#include <QStringDecoder>
#include <QStringEncoder>

QString AnsiToQString(const AnsiString &text)
{
    QStringDecoder decoder("GBK", QStringConverter::Flag::Stateless);
    return decoder.decode(QByteArrayView(text.data(), qsizetype(text.size())));
}

AnsiString QStringToAnsi(const QString &text)
{
    QStringEncoder encoder("GBK", QStringConverter::Flag::Stateless);
    const QByteArray bytes = encoder.encode(text);
    return AnsiString(bytes.constData(), size_t(bytes.size()));
}

AnsiString AnsiFromUtf8(const char *utf8) { return QStringToAnsi(QString::fromUtf8(utf8)); }

std::string Utf8FromAnsi(const AnsiString &text) { return AnsiToQString(text).toStdString(); }
