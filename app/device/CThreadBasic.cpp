#include "device/CThreadBasic.h"

#include <process.h>

#include <cassert>

CThreadBasic::~CThreadBasic() {
    // Only the thread itself may still be here: the process is ending from
    // inside Run (an update task exits), and the thread never returns into it.
    assert((!m_thread || OnOwnThread()) && "the owner's destructor must Stop the thread");
}

void CThreadBasic::Start(unsigned intervalMs, int loop) {
    if (m_thread)
        return;
    m_interval = intervalMs;
    m_loopMode = loop;
    m_startTick = GetTickCount();
    m_stopEvent.Reset(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    if (!m_stopEvent)
        return;
    m_running = 1;
    m_thread.Reset(
        reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, ThreadProcedure, this, 0, nullptr)));
    if (!m_thread) {
        // Nothing to stop: stay stopped, so that a later Start may try again.
        m_running = 0;
        m_stopEvent.Reset();
    }
}

void CThreadBasic::Stop() {
    if (OnOwnThread()) {
        // A thread cannot wait for its own end; the owner's Stop does.
        AskToStop();
        return;
    }
    if (!m_thread)
        return;
    AskToStop();
    // No time limit: a thread still inside Run would otherwise go on using an
    // owner that is about to be destroyed. Every pause wakes on the stop event,
    // so this waits only for the step in progress.
    WaitForSingleObject(m_thread.Get(), INFINITE);
    m_thread.Reset();
    m_threadId = 0;
    m_stopEvent.Reset();
}

bool CThreadBasic::Pause(DWORD milliseconds) const {
    return WaitForSingleObject(m_stopEvent.Get(), milliseconds) == WAIT_TIMEOUT;
}

bool CThreadBasic::OnOwnThread() const {
    return m_threadId == GetCurrentThreadId();
}

void CThreadBasic::AskToStop() {
    m_running = 0;
    SetEvent(m_stopEvent.Get());
}

unsigned __stdcall CThreadBasic::ThreadProcedure(void* argument) {
    auto* thread = static_cast<CThreadBasic*>(argument);
    thread->m_threadId = GetCurrentThreadId();
    if (thread->m_loopMode != 0) {
        while (thread->m_running != 0) {
            thread->Run();
            thread->Pause(thread->m_interval);
        }
    } else {
        thread->Run();
    }
    return thread->m_startTick;
}
