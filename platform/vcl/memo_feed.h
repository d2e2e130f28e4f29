// Turns received bytes into the edit that appends them to a memo's document:
// the characters to show, a paragraph separator at every line break, and the
// kind of each break so the memo can give the bytes back exactly.
#pragma once

#include <cstddef>
#include <vector>

#include <QString>

// How a block of a memo's document ends, kept as the block's user state.  A
// block made by the Enter key has the default state -1, which is CR LF.  A
// soft break only cuts a long line into blocks of bounded length: it is no
// byte of the text and shows nowhere but on screen.
enum class BreakKind : int { CrLf = -1, Lf = 1, Cr = 2, Soft = 3 };

// Bytes of a break in the memo's 8-bit text ("" for a soft break).
const char *BreakBytes(int blockState);

// One batch of received bytes as an edit at the end of the document.
struct FeedEdit {
    // The stand-in of a lead byte that ended the previous batch becomes this
    // pair character (0: no change).
    char16_t completeHeldLead = 0;
    // The previous batch ended with CR and this one starts with LF: the break
    // that ends the block before the last one becomes CR LF.
    bool crBecomesCrLf = false;
    QString text;                    // characters to append, U+2029 at each break
    std::vector<BreakKind> breaks;   // the kind of each U+2029 in text, in order

    bool Empty() const { return !completeHeldLead && !crBecomesCrLf && text.isEmpty(); }
};

// Splits a stream of received bytes into shown characters and line breaks.
// It carries across batches a lead byte waiting for its trail and a CR
// waiting for its LF, and cuts lines longer than maxLineLength characters.
class ReceiveFeed {
public:
    static constexpr char16_t kParagraphSeparator = 0x2029;

    explicit ReceiveFeed(int maxLineLength) : maxLine_(maxLineLength) {}

    // Forget what the last batch left open (the text was edited or replaced);
    // column is the length of the document's last block.
    void Reset(int column);

    // Appends the effect of count bytes to edit; call Feed once per edit.
    void Feed(const char *bytes, std::size_t count, FeedEdit &edit);

private:
    void AddChar(char16_t c, FeedEdit &edit);
    void AddBreak(BreakKind kind, FeedEdit &edit);

    int maxLine_;
    int column_ = 0;
    int heldLead_ = -1;      // lead byte shown last, still open for a trail
    bool afterCr_ = false;   // a CR break was the last thing shown
};
