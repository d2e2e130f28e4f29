// Turns received bytes into the edit that appends them to a memo's document
// (see memo_text.h for how the document holds the text).
#pragma once

#include <cstddef>
#include <vector>

#include <QString>

#include "platform/vcl/memo_text.h"

// One batch of received bytes as an edit at the end of the document.
struct FeedEdit {
    // The stand-in of a lead byte that ended the previous batch becomes this
    // pair character (0: no change).
    char16_t completeHeldLead = 0;
    // The previous batch ended with CR and this one starts with LF: that CR
    // break becomes CR LF, either the break that ends the block before the
    // last one, or the marked separator at the very end.
    enum class CrToCrLf { None, BlockBreak, MarkedSeparator } crToCrLf = CrToCrLf::None;
    QString text;                            // characters to append, U+2029 between blocks
    std::vector<memotext::BreakKind> breaks; // how each block that text ends ends

    bool Empty() const { return !completeHeldLead && crToCrLf == CrToCrLf::None && text.isEmpty(); }
    // Empties the edit for the next batch, keeping the memory it holds.
    void Clear();
};

// Splits a stream of received bytes into shown characters and line breaks.
// It carries across batches a lead byte waiting for its trail and a CR
// waiting for its LF, and keeps blocks short: a break ends the block once it
// holds blockLength characters, and a line without breaks is cut at twice that.
class ReceiveFeed {
public:
    explicit ReceiveFeed(int blockLength) : blockLength_(blockLength) {}

    // Forget what the last batch left open (the text was edited or replaced);
    // column is the length of the document's last block.
    void Reset(int column);

    // Appends the effect of count bytes to edit; call Feed once per edit.
    void Feed(const char *bytes, std::size_t count, FeedEdit &edit);

private:
    // Each writes at out and moves it on; edit.text has room for what a
    // batch can grow to (see Feed).
    void AddChar(char16_t c, char16_t *&out, FeedEdit &edit);
    // Returns whether the break ended the block.
    bool AddBreak(memotext::BreakKind kind, char16_t *&out, FeedEdit &edit);
    void EndBlock(memotext::BreakKind kind, char16_t *&out, FeedEdit &edit);

    int blockLength_;
    int column_ = 0;
    int heldLead_ = -1;         // lead byte shown last, still open for a trail
    bool afterCr_ = false;      // a CR break was the last thing shown...
    bool crEndedBlock_ = false; // ...as the end of a block, or as a marked separator
};
