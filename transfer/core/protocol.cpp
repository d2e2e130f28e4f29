#include "transfer/core/protocol.h"

namespace transfer {

const char *ProtocolName(Protocol protocol)
{
    switch (protocol) {
    case Protocol::Xmodem:
        return "XMODEM";
    case Protocol::XmodemCrc:
        return "XMODEM-CRC";
    case Protocol::Xmodem1k:
        return "XMODEM-1K";
    case Protocol::Ymodem:
        return "YMODEM";
    }
    return "?";
}

} // namespace transfer
