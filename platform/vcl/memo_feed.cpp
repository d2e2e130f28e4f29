/*
 * Turns received bytes into a FeedEdit: shown characters with separators in them, the kind of each
 * break that ends a block, and at most one repair to the last character or break of the text
 * before. Feed is called with successive chunks and carries column_, a lead byte and a trailing CR
 * from one call to the next, so each edit has to be applied to the document, in order, before the
 * next one. Reset has to follow a change to the document's end from elsewhere.
 */
#include "platform/vcl/memo_feed.h"

#include <algorithm>

#include "platform/vcl/gbk_display.h"

using memotext::BreakKind;

namespace {

// Printable ASCII and TAB: bytes that show as themselves and need no other
// thought, most of what arrives.
bool IsPlain(unsigned char b) { return (b >= 0x20 && b < 0x7F) || b == '\t'; }

} // namespace

void FeedEdit::Clear()
{
    completeHeldLead = 0;
    crToCrLf = CrToCrLf::None;
    text.resize(0);
    breaks.clear();
}

void ReceiveFeed::Reset(int column)
{
    column_ = column;
    heldLead_ = -1;
    afterCr_ = false;
}

void ReceiveFeed::AddChar(char16_t c, char16_t *&out, FeedEdit &edit)
{
    // The cut comes before the character that no longer fits, so a line break arriving at exactly
    // that column still ends the full block and leaves no empty one behind.
    if (column_ >= 2 * blockLength_)
        EndBlock(BreakKind::Soft, out, edit);
    *out++ = c;
    ++column_;
}

void ReceiveFeed::EndBlock(BreakKind kind, char16_t *&out, FeedEdit &edit)
{
    *out++ = memotext::kParagraphSeparator;
    edit.breaks.push_back(kind);
    column_ = 0;
}

bool ReceiveFeed::AddBreak(BreakKind kind, char16_t *&out, FeedEdit &edit)
{
    // With blocks of 512, an LF at column 511 stays inside the block and makes the column 513; the
    // next break then ends the block.
    if (column_ >= blockLength_) {
        EndBlock(kind, out, edit);
        return true;
    }
    if (kind == BreakKind::Lf)
        *out++ = memotext::kLfMark;
    else if (kind == BreakKind::Cr)
        *out++ = memotext::kCrMark;
    *out++ = memotext::kLineSeparator;
    column_ += kind == BreakKind::CrLf ? 1 : 2;
    return false;
}

void ReceiveFeed::Feed(const char *data, std::size_t count, FeedEdit &edit)
{
    const auto *bytes = reinterpret_cast<const unsigned char *>(data);
    std::size_t i = 0;
    if (count > 0 && heldLead_ >= 0) {
        // The held byte is already shown as a character of its own, and one character replaces it,
        // so column_ stays. If the two bytes make no pair, the new byte is handled below like any
        // other.
        if (const char16_t c = gbk::PairChar(static_cast<unsigned char>(heldLead_), bytes[0])) {
            edit.completeHeldLead = c;
            ++i;
        }
    }
    if (count > i && afterCr_ && bytes[i] == '\n') {
        edit.crToCrLf = crEndedBlock_ ? FeedEdit::CrToCrLf::BlockBreak : FeedEdit::CrToCrLf::MarkedSeparator;
        if (!crEndedBlock_)
            --column_; // the marker goes
        ++i;
    }
    // Both describe the previous call's last byte and are used up by now; the loop sets them again
    // only for this call's last byte.
    heldLead_ = -1;
    afterCr_ = false;

    // The text is written through a pointer, a slice of bytes at a time, with
    // room for the most a slice can become: a lone LF or CR takes two
    // characters, and a soft break may follow every 2 * blockLength_ of them.
    constexpr std::size_t kSlice = 64 * 1024;
    const int softLimit = 2 * blockLength_;
    qsizetype used = edit.text.size();
    while (i < count) {
        const std::size_t sliceEnd = std::min(count, i + kSlice);
        // A full slice with blocks of 512 gets 131072 + 128 + 4 = 131204 characters.
        const qsizetype room = 2 * qsizetype(sliceEnd - i) + qsizetype(sliceEnd - i) / blockLength_ + 4;
        edit.text.resize(used + room);
        // Resizing may move the text, so the pointers are taken anew for every slice.
        char16_t *const begin = reinterpret_cast<char16_t *>(edit.text.data());
        char16_t *out = begin + used;
        while (i < sliceEnd) {
            const unsigned char b = bytes[i];
            if (IsPlain(b)) {
                // A run of plain bytes up to the next soft break, copied as is.
                if (column_ >= softLimit)
                    EndBlock(BreakKind::Soft, out, edit);
                // At least 1, as column_ is below the limit here, which the do loop relies on; at
                // column 1000 of 1024 the run stops after 24 bytes.
                const std::size_t run = std::min(sliceEnd - i, std::size_t(softLimit - column_));
                std::size_t n = 0;
                do {
                    out[n] = bytes[i + n];
                    ++n;
                } while (n < run && IsPlain(bytes[i + n]));
                out += n;
                i += n;
                column_ += int(n);
                continue;
            }
            if (b == '\r') {
                // Looking ahead goes by count, not sliceEnd, so a CR LF or a byte pair across a
                // slice's edge stays whole and i may pass sliceEnd by one.
                if (i + 1 < count && bytes[i + 1] == '\n') {
                    AddBreak(BreakKind::CrLf, out, edit);
                    i += 2;
                } else {
                    const bool endedBlock = AddBreak(BreakKind::Cr, out, edit);
                    // Shown as a lone CR for now; an LF opening the next call turns it into CR LF.
                    if (i + 1 == count) {
                        afterCr_ = true;
                        crEndedBlock_ = endedBlock;
                    }
                    ++i;
                }
                continue;
            }
            if (b == '\n') {
                AddBreak(BreakKind::Lf, out, edit);
                ++i;
                continue;
            }
            if (gbk::IsLeadByte(b)) {
                if (i + 1 == count) {
                    AddChar(gbk::ByteChar(b), out, edit);
                    heldLead_ = b;
                    ++i;
                    continue;
                }
                if (const char16_t c = gbk::PairChar(b, bytes[i + 1])) {
                    AddChar(c, out, edit);
                    i += 2;
                    continue;
                }
            }
            // A lead byte without a valid partner is shown alone, and the byte after it is
            // examined afresh.
            AddChar(gbk::ByteChar(b), out, edit);
            ++i;
        }
        used = out - begin;
    }
    edit.text.resize(used);
}
