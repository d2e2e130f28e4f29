// A Win32Api for tests.  While it lives it is the installed implementation:
// every call goes on to the implementation it replaced, except the calls a
// test has armed to fail.  It counts every call, records every PostMessageA
// and every PurgeComm, keeps track of the LocalAlloc blocks not yet freed,
// and lets a test wait (bounded) for a call count.
//
//   FakeWin32 fake;
//   using Call = FakeWin32::Call;
//   fake.Fail(Call::ReadFile, FakeWin32::Fault(FALSE, ERROR_GEN_FAILURE));
//   fake.Fail(Call::PostMessageA, FakeWin32::Fault(FALSE).Nth(2));      // the second post fails
//   fake.Fail(Call::ReadFile, FakeWin32::Fault(TRUE).Out(0));          // a read that brings nothing
//   fake.Fail(Call::GetCommModemStatus, FakeWin32::Fault(TRUE).Out(MS_CTS_ON).Times(0)); // CTS on
//   fake.Fail(Call::LocalAlloc, FakeWin32::Fault(0, ERROR_NOT_ENOUGH_MEMORY).Times(0)); // all fail
//
// A subclass may replace a call's behaviour and still honour armed faults and
// counting by going through Pass().
#pragma once

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <type_traits>
#include <vector>

#include "compat/win32/win32.h"

class FakeWin32 : public Win32Api {
public:
    enum class Call {
        CreateFileA,
        GetFileType,
        SetupComm,
        PurgeComm,
        GetCommState,
        SetCommState,
        GetCommTimeouts,
        SetCommTimeouts,
        SetCommMask,
        WaitCommEvent,
        ClearCommError,
        GetCommModemStatus,
        ReadFile,
        WriteFile,
        GetOverlappedResult,
        CancelIo,
        CreateEventA,
        SetEvent,
        ResetEvent,
        CloseHandle,
        WaitForSingleObject,
        WaitForMultipleObjects,
        MsgWaitForMultipleObjects,
        CreateThread,
        ResumeThread,
        SetThreadPriority,
        GetCurrentThreadId,
        PeekMessageA,
        TranslateMessage,
        DispatchMessageA,
        PostMessageA,
        PostThreadMessageA,
        DefWindowProcA,
        AllocateHWnd,
        DeallocateHWnd,
        LocalAlloc,
        LocalFree,
    };

    // What an armed call does instead of reaching the real implementation.
    struct Fault {
        explicit Fault(uintptr_t result = 0, DWORD error = ERROR_GEN_FAILURE) : result(result), error(error) {}
        Fault &Nth(unsigned n)
        {
            nth = n;
            return *this;
        }
        Fault &Times(unsigned n)
        {
            times = n;
            return *this;
        }
        Fault &Out(DWORD value)
        {
            out = value;
            return *this;
        }

        uintptr_t result;         // the return value (FALSE, a wait result, a null handle...)
        DWORD error;              // what GetLastError gives afterwards
        unsigned nth = 1;         // the nth call from now on fails first (1: the next one)
        unsigned times = 1;       // that many calls fail; 0: every call from then on
        std::optional<DWORD> out; // written to the call's DWORD out-parameter
                                  // (bytes read or written, event mask, error flags)
    };

    struct Post {
        HWND window;
        UINT message;
        WPARAM wParam;
        LPARAM lParam;
        BOOL result;
    };

    FakeWin32() : real_(SetWin32Api(this)) {}
    ~FakeWin32() override { SetWin32Api(real_); }
    FakeWin32(const FakeWin32 &) = delete;
    FakeWin32 &operator=(const FakeWin32 &) = delete;

    Win32Api &Real() const { return *real_; }

    void Fail(Call call, Fault fault)
    {
        std::lock_guard lock(mutex_);
        const unsigned first = counts_[call] + fault.nth;
        const unsigned last = fault.times == 0 ? ~0u : first + fault.times - 1;
        faults_[call].push_back({fault, first, last});
    }

    unsigned Count(Call call) const
    {
        std::lock_guard lock(mutex_);
        auto it = counts_.find(call);
        return it == counts_.end() ? 0 : it->second;
    }

    // Waits until call has been made at least atLeast times, at most ms
    // milliseconds; tells whether it has.
    bool WaitForCount(Call call, unsigned atLeast, unsigned ms = 10000) const
    {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::milliseconds(ms), [&] {
            auto it = counts_.find(call);
            return it != counts_.end() && it->second >= atLeast;
        });
    }

    std::vector<Post> Posts() const
    {
        std::lock_guard lock(mutex_);
        return posts_;
    }
    std::vector<DWORD> Purges() const
    {
        std::lock_guard lock(mutex_);
        return purges_;
    }
    // Blocks from LocalAlloc, made while this fake was installed, not yet freed.
    size_t LiveAllocations() const
    {
        std::lock_guard lock(mutex_);
        return live_.size();
    }

    // ---- The calls ----
    HANDLE CreateFileA(LPCSTR n, DWORD a, DWORD s, void *sa, DWORD d, DWORD f, HANDLE t) override
    {
        return Pass(Call::CreateFileA, nullptr, [&] { return real_->CreateFileA(n, a, s, sa, d, f, t); });
    }
    DWORD GetFileType(HANDLE h) override
    {
        return Pass(Call::GetFileType, nullptr, [&] { return real_->GetFileType(h); });
    }
    BOOL SetupComm(HANDLE h, DWORD i, DWORD o) override
    {
        return Pass(Call::SetupComm, nullptr, [&] { return real_->SetupComm(h, i, o); });
    }
    BOOL PurgeComm(HANDLE h, DWORD flags) override
    {
        {
            std::lock_guard lock(mutex_);
            purges_.push_back(flags);
        }
        return Pass(Call::PurgeComm, nullptr, [&] { return real_->PurgeComm(h, flags); });
    }
    BOOL GetCommState(HANDLE h, DCB *d) override
    {
        return Pass(Call::GetCommState, nullptr, [&] { return real_->GetCommState(h, d); });
    }
    BOOL SetCommState(HANDLE h, DCB *d) override
    {
        return Pass(Call::SetCommState, nullptr, [&] { return real_->SetCommState(h, d); });
    }
    BOOL GetCommTimeouts(HANDLE h, COMMTIMEOUTS *t) override
    {
        return Pass(Call::GetCommTimeouts, nullptr, [&] { return real_->GetCommTimeouts(h, t); });
    }
    BOOL SetCommTimeouts(HANDLE h, COMMTIMEOUTS *t) override
    {
        return Pass(Call::SetCommTimeouts, nullptr, [&] { return real_->SetCommTimeouts(h, t); });
    }
    BOOL SetCommMask(HANDLE h, DWORD m) override
    {
        return Pass(Call::SetCommMask, nullptr, [&] { return real_->SetCommMask(h, m); });
    }
    BOOL WaitCommEvent(HANDLE h, DWORD *m, OVERLAPPED *o) override
    {
        return Pass(Call::WaitCommEvent, m, [&] { return real_->WaitCommEvent(h, m, o); });
    }
    BOOL ClearCommError(HANDLE h, DWORD *e, COMSTAT *s) override
    {
        return Pass(Call::ClearCommError, e, [&] { return real_->ClearCommError(h, e, s); });
    }
    BOOL GetCommModemStatus(HANDLE h, DWORD *s) override
    {
        return Pass(Call::GetCommModemStatus, s, [&] { return real_->GetCommModemStatus(h, s); });
    }
    BOOL ReadFile(HANDLE h, void *b, DWORD c, DWORD *r, OVERLAPPED *o) override
    {
        return Pass(Call::ReadFile, r, [&] { return real_->ReadFile(h, b, c, r, o); });
    }
    BOOL WriteFile(HANDLE h, const void *b, DWORD c, DWORD *w, OVERLAPPED *o) override
    {
        return Pass(Call::WriteFile, w, [&] { return real_->WriteFile(h, b, c, w, o); });
    }
    BOOL GetOverlappedResult(HANDLE h, OVERLAPPED *o, DWORD *n, BOOL w) override
    {
        return Pass(Call::GetOverlappedResult, n, [&] { return real_->GetOverlappedResult(h, o, n, w); });
    }
    BOOL CancelIo(HANDLE h) override
    {
        return Pass(Call::CancelIo, nullptr, [&] { return real_->CancelIo(h); });
    }

    HANDLE CreateEventA(void *sa, BOOL m, BOOL i, LPCSTR n) override
    {
        return Pass(Call::CreateEventA, nullptr, [&] { return real_->CreateEventA(sa, m, i, n); });
    }
    BOOL SetEvent(HANDLE h) override
    {
        return Pass(Call::SetEvent, nullptr, [&] { return real_->SetEvent(h); });
    }
    BOOL ResetEvent(HANDLE h) override
    {
        return Pass(Call::ResetEvent, nullptr, [&] { return real_->ResetEvent(h); });
    }
    BOOL CloseHandle(HANDLE h) override
    {
        return Pass(Call::CloseHandle, nullptr, [&] { return real_->CloseHandle(h); });
    }
    DWORD WaitForSingleObject(HANDLE h, DWORD ms) override
    {
        return Pass(Call::WaitForSingleObject, nullptr, [&] { return real_->WaitForSingleObject(h, ms); });
    }
    DWORD WaitForMultipleObjects(DWORD n, const HANDLE *h, BOOL a, DWORD ms) override
    {
        return Pass(Call::WaitForMultipleObjects, nullptr, [&] { return real_->WaitForMultipleObjects(n, h, a, ms); });
    }
    DWORD MsgWaitForMultipleObjects(DWORD n, const HANDLE *h, BOOL a, DWORD ms, DWORD w) override
    {
        return Pass(Call::MsgWaitForMultipleObjects, nullptr,
                    [&] { return real_->MsgWaitForMultipleObjects(n, h, a, ms, w); });
    }

    HANDLE CreateThread(void *sa, size_t ss, LPTHREAD_START_ROUTINE f, void *p, DWORD c, DWORD *id) override
    {
        return Pass(Call::CreateThread, nullptr, [&] { return real_->CreateThread(sa, ss, f, p, c, id); });
    }
    DWORD ResumeThread(HANDLE h) override
    {
        return Pass(Call::ResumeThread, nullptr, [&] { return real_->ResumeThread(h); });
    }
    BOOL SetThreadPriority(HANDLE h, int p) override
    {
        return Pass(Call::SetThreadPriority, nullptr, [&] { return real_->SetThreadPriority(h, p); });
    }
    DWORD GetCurrentThreadId() override
    {
        return Pass(Call::GetCurrentThreadId, nullptr, [&] { return real_->GetCurrentThreadId(); });
    }

    BOOL PeekMessageA(MSG *m, HWND w, UINT lo, UINT hi, UINT r) override
    {
        return Pass(Call::PeekMessageA, nullptr, [&] { return real_->PeekMessageA(m, w, lo, hi, r); });
    }
    BOOL TranslateMessage(const MSG *m) override
    {
        return Pass(Call::TranslateMessage, nullptr, [&] { return real_->TranslateMessage(m); });
    }
    LRESULT DispatchMessageA(const MSG *m) override
    {
        return Pass(Call::DispatchMessageA, nullptr, [&] { return real_->DispatchMessageA(m); });
    }
    BOOL PostMessageA(HWND w, UINT m, WPARAM wp, LPARAM lp) override
    {
        const BOOL result = Pass(Call::PostMessageA, nullptr, [&] { return real_->PostMessageA(w, m, wp, lp); });
        std::lock_guard lock(mutex_);
        posts_.push_back({w, m, wp, lp, result});
        return result;
    }
    BOOL PostThreadMessageA(DWORD t, UINT m, WPARAM wp, LPARAM lp) override
    {
        return Pass(Call::PostThreadMessageA, nullptr, [&] { return real_->PostThreadMessageA(t, m, wp, lp); });
    }
    LRESULT DefWindowProcA(HWND w, UINT m, WPARAM wp, LPARAM lp) override
    {
        return Pass(Call::DefWindowProcA, nullptr, [&] { return real_->DefWindowProcA(w, m, wp, lp); });
    }
    HWND AllocateHWnd(TWndMethod method) override
    {
        return Pass(Call::AllocateHWnd, nullptr, [&] { return real_->AllocateHWnd(std::move(method)); });
    }
    void DeallocateHWnd(HWND w) override
    {
        Record(Call::DeallocateHWnd);
        real_->DeallocateHWnd(w);
    }

    HLOCAL LocalAlloc(UINT f, size_t n) override
    {
        HLOCAL memory = Pass(Call::LocalAlloc, nullptr, [&] { return real_->LocalAlloc(f, n); });
        std::lock_guard lock(mutex_);
        if (memory)
            live_.insert(memory);
        return memory;
    }
    HLOCAL LocalFree(HLOCAL m) override
    {
        {
            std::lock_guard lock(mutex_);
            live_.erase(m);
        }
        return Pass(Call::LocalFree, nullptr, [&] { return real_->LocalFree(m); });
    }
    DWORD GetLastError() override { return real_->GetLastError(); }
    void SetLastError(DWORD e) override { real_->SetLastError(e); }

protected:
    // Counts the call; an armed fault answers it, otherwise real() does.
    template <typename Real>
    auto Pass(Call call, DWORD *out, Real &&real) -> decltype(real())
    {
        using R = decltype(real());
        std::optional<Fault> fault = Record(call);
        if (!fault)
            return real();
        if (fault->out && out)
            *out = *fault->out;
        real_->SetLastError(fault->error);
        if constexpr (std::is_pointer_v<R>)
            return reinterpret_cast<R>(fault->result);
        else
            return static_cast<R>(fault->result);
    }

private:
    struct Armed {
        Fault fault;
        unsigned first, last;
    };

    // Counts one call and returns the fault armed for it, if any.
    std::optional<Fault> Record(Call call)
    {
        std::lock_guard lock(mutex_);
        const unsigned n = ++counts_[call];
        changed_.notify_all();
        for (const Armed &armed : faults_[call])
            if (n >= armed.first && n <= armed.last)
                return armed.fault;
        return std::nullopt;
    }

    Win32Api *real_;
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::map<Call, unsigned> counts_;
    std::map<Call, std::vector<Armed>> faults_;
    std::vector<Post> posts_;
    std::vector<DWORD> purges_;
    std::set<HLOCAL> live_;
};
