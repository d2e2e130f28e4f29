// "Save As": the history (or a selection of it) written to a file on a
// worker thread from a slice, so the window keeps answering.  The bytes go to
// a temporary file in the chosen folder, which is renamed to the chosen name
// only when everything was written and pushed to the disk: a failed or
// cancelled save leaves nothing under that name.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "memo/document/arrival_times.h"
#include "memo/document/hex_rows.h"
#include "memo/textstore/text_slice.h"

namespace history {

enum class SaveFormat : uint8_t {
    Raw,   // exactly the bytes
    Times, // each line prefixed with its first byte's time: "HH:MM:SS.mmm " then the line's bytes as they are
    Hex,   // the hex view's rows (AppendHexRow), UTF-8, LF ends; the view's rows cut to the bytes saved
};

class HistorySave {
public:
    struct Request {
        std::string path; // the name the operator chose
        SaveFormat format = SaveFormat::Raw;
        textstore::TextSlice text;          // what to save
        uint64_t firstOffset = 0;           // where text starts in the history (for times and hex offsets)
        TimesSnapshot times;                // the history's times (Times and Hex)
        RowCharacters characters = nullptr; // Hex
        bool withTimes = false;             // Hex: each row starts with "HH:MM:SS.mmm  ", as the view shows them
    };
    struct Result {
        bool ok = false;
        bool cancelled = false;
        int error = 0;         // errno of the call that failed (EISDIR for a folder chosen as the name)
        std::string errorText; // the system's reason (strerror), for the message box
    };

    // Starts at once on a thread of its own; onDone is called on that thread
    // when the result is there.
    HistorySave(Request request, std::function<void()> onDone = {});
    ~HistorySave(); // cancels and joins
    void Cancel();
    bool Done() const;
    double Progress() const;  // bytes of the text done so far over its size, 0..1
    Result GetResult() const; // valid once Done()

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace history
