#include "compat/win32/comm_file.h"

#include "compat/win32/event_object.h"

namespace {

// Through the event object, not the Win32Api seam: a test that makes SetEvent
// fail must not stop completions.
void SignalRecordEvent(const OVERLAPPED &record, bool set)
{
    if (!record.hEvent)
        return;
    if (auto event = LookupHandleAs<EventObject>(record.hEvent))
        set ? event->Set() : event->Reset();
}

} // namespace

std::shared_ptr<CommFile> CommFile::Open(const std::string &path, DWORD access, bool exclusive, OpenFailure *failure)
{
    std::shared_ptr<CommFile> file(new CommFile);
    file->port_ = CommPort::Open(path, access, exclusive, *file, failure);
    if (!file->port_)
        return nullptr;
    return file;
}

CommFile::~CommFile()
{
    if (port_)
        port_->Close();
}

void CommFile::Close() { port_->Close(); }

void CommFile::Started(OVERLAPPED &record) { SignalRecordEvent(record, false); }

void CommFile::Completed(OVERLAPPED &record) { SignalRecordEvent(record, true); }
