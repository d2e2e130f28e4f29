// The event object behind CreateEventA.  The layer's own code (the overlapped
// I/O engine completing an operation) sets events through this class, not
// through the Win32Api seam, so a test that makes SetEvent fail does not stop
// completions.
#pragma once

#include "compat/win32/waitable_object.h"

class EventObject : public WaitableObject {
public:
    EventObject(bool manualReset, bool initialState);

    // Set wakes the waits on the event; a manual-reset event stays set until
    // Reset, an auto-reset one is reset by the one wait it lets through.
    void Set();
    void Reset();
    bool IsSet() const;
    bool ManualReset() const { return manualReset_; }

    bool IsSignalledLocked() const override { return set_; }
    void OnSatisfiedWaitLocked() override;

private:
    const bool manualReset_;
    bool set_;
};
