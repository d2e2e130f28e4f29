#include "commands/core/command_row.h"

namespace commands {

bool CommandRow::operator==(const CommandRow &o) const
{
    return name == o.name && data == o.data && format == o.format && delayMs == o.delayMs && enabled == o.enabled &&
           extraJson == o.extraJson && checksumExtraJson == o.checksumExtraJson;
}

const char *FieldCaption(RowField field)
{
    switch (field) {
    case RowField::Name:
        return "名称";
    case RowField::Data:
        return "数据";
    case RowField::Hex:
        return "十六进制";
    case RowField::Ending:
        return "结尾";
    case RowField::Checksum:
        return "校验";
    case RowField::Delay:
        return "延时";
    case RowField::Enabled:
        return "启用";
    }
    return "";
}

PreparedRow PrepareRow(const CommandRow &row)
{
    PreparedRow prepared;
    if (row.delayMs < 0 || row.delayMs > kMaxDelayMs) {
        prepared.fault = RowFault{RowField::Delay, 0,
                                  std::string(FieldCaption(RowField::Delay)) + "应在 0 到 " +
                                      std::to_string(kMaxDelayMs) + " 毫秒之间，现为 " + std::to_string(row.delayMs)};
        return prepared;
    }
    PreparedFrame frame = PrepareFrame(row.data, row.format);
    if (!frame.notation.ok()) {
        prepared.fault =
            RowFault{RowField::Data, frame.notation.column,
                     FieldCaption(RowField::Data) + codec::DescribeNotationFault(row.data, frame.notation)};
    } else if (!frame.checksum.ok()) {
        prepared.fault = RowFault{RowField::Checksum, 0,
                                  std::string(FieldCaption(RowField::Checksum)) + "：" +
                                      codec::DescribeChecksumFault(*row.format.checksum, frame.checksum)};
    } else {
        prepared.bytes = std::move(frame.bytes);
    }
    return prepared;
}

} // namespace commands
