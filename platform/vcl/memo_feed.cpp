#include "platform/vcl/memo_feed.h"

#include "platform/vcl/gbk_display.h"

using memotext::BreakKind;

void ReceiveFeed::Reset(int column)
{
    column_ = column;
    heldLead_ = -1;
    afterCr_ = false;
}

void ReceiveFeed::AddChar(char16_t c, FeedEdit &edit)
{
    if (column_ >= 2 * blockLength_)
        EndBlock(BreakKind::Soft, edit);
    edit.text.append(QChar(c));
    ++column_;
}

void ReceiveFeed::EndBlock(BreakKind kind, FeedEdit &edit)
{
    edit.text.append(QChar(memotext::kParagraphSeparator));
    edit.breaks.push_back(kind);
    column_ = 0;
}

bool ReceiveFeed::AddBreak(BreakKind kind, FeedEdit &edit)
{
    if (column_ >= blockLength_) {
        EndBlock(kind, edit);
        return true;
    }
    if (kind == BreakKind::Lf)
        edit.text.append(QChar(memotext::kLfMark));
    else if (kind == BreakKind::Cr)
        edit.text.append(QChar(memotext::kCrMark));
    edit.text.append(QChar(memotext::kLineSeparator));
    column_ += kind == BreakKind::CrLf ? 1 : 2;
    return false;
}

void ReceiveFeed::Feed(const char *data, std::size_t count, FeedEdit &edit)
{
    const auto *bytes = reinterpret_cast<const unsigned char *>(data);
    edit.text.reserve(edit.text.size() + qsizetype(count) + qsizetype(count) / blockLength_ + 1);
    std::size_t i = 0;
    if (count > 0 && heldLead_ >= 0) {
        if (const char16_t c = gbk::PairChar(static_cast<unsigned char>(heldLead_), bytes[0])) {
            edit.completeHeldLead = c;
            ++i;
        }
    }
    if (count > i && afterCr_ && bytes[i] == '\n') {
        edit.crToCrLf = crEndedBlock_ ? FeedEdit::CrToCrLf::BlockBreak : FeedEdit::CrToCrLf::MarkedSeparator;
        if (!crEndedBlock_)
            --column_;   // the marker goes
        ++i;
    }
    heldLead_ = -1;
    afterCr_ = false;

    while (i < count) {
        const unsigned char b = bytes[i];
        if (b == '\r') {
            if (i + 1 < count && bytes[i + 1] == '\n') {
                AddBreak(BreakKind::CrLf, edit);
                i += 2;
            } else {
                const bool endedBlock = AddBreak(BreakKind::Cr, edit);
                if (i + 1 == count) {
                    afterCr_ = true;
                    crEndedBlock_ = endedBlock;
                }
                ++i;
            }
            continue;
        }
        if (b == '\n') {
            AddBreak(BreakKind::Lf, edit);
            ++i;
            continue;
        }
        if (gbk::IsLeadByte(b)) {
            if (i + 1 == count) {
                AddChar(gbk::ByteChar(b), edit);
                heldLead_ = b;
                ++i;
                continue;
            }
            if (const char16_t c = gbk::PairChar(b, bytes[i + 1])) {
                AddChar(c, edit);
                i += 2;
                continue;
            }
        }
        AddChar(gbk::ByteChar(b), edit);
        ++i;
    }
}
