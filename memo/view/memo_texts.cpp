#include "memo/view/memo_texts.h"

#include "compat/vcl/codepage.h"

namespace memotexts {

QString NewData() { return AnsiToQString(AnsiFromUtf8("↓ 新数据")); }

QString MarkLabel(history::MarkKind kind)
{
    switch (kind) {
    case history::MarkKind::DeviceLost:
        return AnsiToQString(AnsiFromUtf8("设备丢失"));
    case history::MarkKind::DeviceReturned:
        return AnsiToQString(AnsiFromUtf8("设备恢复"));
    case history::MarkKind::ConnectionLost:
        return AnsiToQString(AnsiFromUtf8("连接断开"));
    case history::MarkKind::Reconnected:
        return AnsiToQString(AnsiFromUtf8("已重新连接"));
    }
    return QString();
}

} // namespace memotexts
