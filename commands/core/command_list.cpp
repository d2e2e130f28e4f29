#include "commands/core/command_list.h"

#include "commands/core/command_list_file.h"

namespace commands {

void CommandList::Remember(Step step)
{
    undo_.push_back(std::move(step));
    if (undo_.size() > kUndoSteps)
        undo_.pop_front();
}

void CommandList::Tell(ListChange::Kind kind, std::size_t index, std::size_t to)
{
    if (listener_)
        listener_(ListChange{kind, index, to});
}

void CommandList::MoveRow(std::size_t from, std::size_t to)
{
    std::vector<CommandRow> &rows = document_.rows;
    CommandRow row = std::move(rows[from]);
    rows.erase(rows.begin() + static_cast<std::ptrdiff_t>(from));
    rows.insert(rows.begin() + static_cast<std::ptrdiff_t>(to), std::move(row));
}

void CommandList::Add(CommandRow row) { Insert(document_.rows.size(), std::move(row)); }

bool CommandList::Insert(std::size_t index, CommandRow row)
{
    if (index > document_.rows.size())
        return false;
    document_.rows.insert(document_.rows.begin() + static_cast<std::ptrdiff_t>(index), std::move(row));
    Remember(Step{ListChange::Inserted, index, 0, {}, {}});
    Tell(ListChange::Inserted, index);
    return true;
}

bool CommandList::Edit(std::size_t index, CommandRow row)
{
    if (index >= document_.rows.size())
        return false;
    if (document_.rows[index] == row)
        return true;
    std::swap(document_.rows[index], row);
    Remember(Step{ListChange::Changed, index, 0, std::move(row), {}});
    Tell(ListChange::Changed, index);
    return true;
}

bool CommandList::Duplicate(std::size_t index)
{
    if (index >= document_.rows.size())
        return false;
    return Insert(index + 1, document_.rows[index]);
}

bool CommandList::Move(std::size_t from, std::size_t to)
{
    if (from >= document_.rows.size() || to >= document_.rows.size())
        return false;
    if (from == to)
        return true;
    MoveRow(from, to);
    Remember(Step{ListChange::Moved, from, to, {}, {}});
    Tell(ListChange::Moved, from, to);
    return true;
}

bool CommandList::Remove(std::size_t index)
{
    if (index >= document_.rows.size())
        return false;
    CommandRow row = std::move(document_.rows[index]);
    document_.rows.erase(document_.rows.begin() + static_cast<std::ptrdiff_t>(index));
    Remember(Step{ListChange::Removed, index, 0, std::move(row), {}});
    Tell(ListChange::Removed, index);
    return true;
}

void CommandList::Replace(CommandListDocument document)
{
    std::swap(document_, document);
    Remember(Step{ListChange::Reset, 0, 0, {}, std::move(document)});
    Tell(ListChange::Reset);
}

bool CommandList::Undo()
{
    if (undo_.empty())
        return false;
    Step step = std::move(undo_.back());
    undo_.pop_back();
    std::vector<CommandRow> &rows = document_.rows;
    switch (step.kind) {
    case ListChange::Inserted:
        rows.erase(rows.begin() + static_cast<std::ptrdiff_t>(step.index));
        Tell(ListChange::Removed, step.index);
        break;
    case ListChange::Removed:
        rows.insert(rows.begin() + static_cast<std::ptrdiff_t>(step.index), std::move(step.row));
        Tell(ListChange::Inserted, step.index);
        break;
    case ListChange::Changed:
        rows[step.index] = std::move(step.row);
        Tell(ListChange::Changed, step.index);
        break;
    case ListChange::Moved:
        MoveRow(step.to, step.index);
        Tell(ListChange::Moved, step.to, step.index);
        break;
    case ListChange::Reset:
        document_ = std::move(step.document);
        Tell(ListChange::Reset);
        break;
    }
    return true;
}

bool CommandList::Load(const std::string &path, std::string &error)
{
    ListFileResult read = ReadCommandList(path);
    if (!read.ok) {
        error = std::move(read.error);
        return false;
    }
    Replace(std::move(read.document));
    return true;
}

bool CommandList::Save(const std::string &path, std::string &error) const
{
    return WriteCommandList(path, document_, error);
}

} // namespace commands
