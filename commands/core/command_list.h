// A panel's command list as the window edits it: rows added, edited in
// place, duplicated, moved (a step, or to an index for drag and drop) and
// deleted, each change undoable, and the file's keys this version does not
// know kept for the next save.  Tells a listener each change so that a view
// follows it.  One thread (the window's).
#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "commands/core/command_row.h"

namespace commands {

// A list as a file holds it.
struct CommandListDocument {
    std::vector<CommandRow> rows;
    std::string extraJson; // the top level's unknown keys as a JSON object's text, "" for none

    bool operator==(const CommandListDocument &other) const
    {
        return rows == other.rows && extraJson == other.extraJson;
    }
};

struct ListChange {
    enum Kind : unsigned char {
        Inserted, // a row now at index
        Removed,  // the row that was at index
        Changed,  // the row at index
        Moved,    // the row at index is now at to
        Reset,    // everything (a file loaded, or its undo)
    } kind = Reset;
    std::size_t index = 0;
    std::size_t to = 0;
};

class CommandList {
public:
    // The changes kept for undo; the oldest go first.
    static constexpr std::size_t kUndoSteps = 100;

    CommandList() = default;
    // Starts with a list (the one the window kept), with nothing to undo.
    explicit CommandList(CommandListDocument document) : document_(std::move(document)) {}
    CommandList(const CommandList &) = delete;
    CommandList &operator=(const CommandList &) = delete;

    // Called after every change, undo included.
    void SetListener(std::function<void(const ListChange &)> listener) { listener_ = std::move(listener); }

    const std::vector<CommandRow> &Rows() const { return document_.rows; }
    std::size_t Size() const { return document_.rows.size(); }
    const CommandRow &At(std::size_t index) const { return document_.rows.at(index); }
    const CommandListDocument &Document() const { return document_; }

    // Each returns false, changing nothing, for an index out of range.
    void Add(CommandRow row); // at the end
    bool Insert(std::size_t index, CommandRow row);
    bool Edit(std::size_t index, CommandRow row); // a row equal to the one there is no change
    bool Duplicate(std::size_t index);            // the copy right after it
    bool MoveUp(std::size_t index) { return index > 0 && Move(index, index - 1); }
    bool MoveDown(std::size_t index) { return Move(index, index + 1); }
    bool Move(std::size_t from, std::size_t to); // the row then stands at to
    bool Remove(std::size_t index);
    // The whole list, as a file gave it; undone like any change.
    void Replace(CommandListDocument document);

    bool CanUndo() const { return !undo_.empty(); }
    // Takes back the last change; false when there is none.
    bool Undo();

    // Reads the file and takes its list; on any fault the list stays as it
    // was and the message (UTF-8) names the file, the row and the fault.
    bool Load(const std::string &path, std::string &error);
    // Writes the list to the file (in place of it only once written whole).
    bool Save(const std::string &path, std::string &error) const;

private:
    struct Step {
        ListChange::Kind kind;
        std::size_t index;
        std::size_t to;
        CommandRow row;               // Removed: the row to put back; Changed: the row before
        CommandListDocument document; // Reset: the list before
    };

    void Remember(Step step);
    void Tell(ListChange::Kind kind, std::size_t index = 0, std::size_t to = 0);
    void MoveRow(std::size_t from, std::size_t to);

    CommandListDocument document_;
    std::deque<Step> undo_;
    std::function<void(const ListChange &)> listener_;
};

} // namespace commands
