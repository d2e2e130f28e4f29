#include "compat/win32/hidden_window.h"

#include <cstdint>
#include <unordered_map>

namespace {

struct WindowTable {
    uintptr_t next = 0x10002;
    std::unordered_map<uintptr_t, std::shared_ptr<HiddenWindow>> windows;
};

WindowTable &Table()
{
    static WindowTable *table = new WindowTable; // outlives every static destructor
    return *table;
}

uintptr_t Key(HWND handle) { return reinterpret_cast<uintptr_t>(handle); }

} // namespace

HWND RegisterWindowLocked(std::shared_ptr<HiddenWindow> window)
{
    WindowTable &table = Table();
    uintptr_t value = table.next;
    table.next += 2;
    table.windows.emplace(value, std::move(window));
    return reinterpret_cast<HWND>(value);
}

std::shared_ptr<HiddenWindow> FindWindowLocked(HWND handle)
{
    WindowTable &table = Table();
    auto it = table.windows.find(Key(handle));
    return it == table.windows.end() ? nullptr : it->second;
}

std::shared_ptr<HiddenWindow> UnregisterWindowLocked(HWND handle)
{
    WindowTable &table = Table();
    auto it = table.windows.find(Key(handle));
    if (it == table.windows.end())
        return nullptr;
    std::shared_ptr<HiddenWindow> window = std::move(it->second);
    table.windows.erase(it);
    return window;
}
