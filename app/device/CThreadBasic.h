#pragma once

#include <veneer/Handles.h>

#include <windows.h>

#include <atomic>

// A thread that calls Run once, or repeatedly with a pause in between, until
// stopped.
//
// The most-derived owner must call Stop in its own destructor. By the time
// ~CThreadBasic runs, the owner's parts that Run uses are already gone, so it
// cannot stop the thread in time; debug builds only check that none is left.
class CThreadBasic {
public:
    CThreadBasic() = default;
    CThreadBasic(const CThreadBasic&) = delete;
    CThreadBasic& operator=(const CThreadBasic&) = delete;

    // From the owner's thread. Does nothing while a thread started earlier has
    // not yet been stopped by the owner.
    void Start(unsigned intervalMs, int loop);
    // From the owner's thread: returns once the thread has ended, so that
    // nothing of the owner is used afterwards. Pauses taken through Pause end
    // at once. From the thread itself (inside Run): only asks and returns at
    // once; the loop ends after this Run, and the owner's Stop still waits.
    void Stop();

    // Waits up to the given time; false when a stop was asked for meanwhile
    // (Pause(0) only asks). Long steps of Run pause through this so that a stop
    // never waits on them.
    bool Pause(DWORD milliseconds) const;

protected:
    // Not virtual: owners are never deleted through this base.
    ~CThreadBasic();

    virtual void Run() = 0;

private:
    static unsigned __stdcall ThreadProcedure(void* argument);
    bool OnOwnThread() const;
    void AskToStop();

    // Held from Start until the owner's Stop has seen the thread end; its
    // signal is the end of the thread itself, after the last use of this.
    Veneer::UniqueHandle m_thread;
    // Set by the thread before its first Run, so that a Stop from inside Run
    // knows not to wait for itself; 0 once the owner has seen the thread end.
    std::atomic<DWORD> m_threadId = 0;
    std::atomic<int> m_running = 0;
    int m_loopMode = 0;
    unsigned m_interval = 1;
    DWORD m_startTick = 0;
    Veneer::UniqueHandle m_stopEvent;
};
