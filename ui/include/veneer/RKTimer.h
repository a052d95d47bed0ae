#pragma once

#include <veneer/CString.h>
#include <veneer/Handles.h>
#include <veneer/VeneerApi.h>

#include <windows.h>

#include <vector>

namespace Veneer {

// Periodic multimedia timers for any object that derives from this class. The
// system calls OnMTimer on its own timer thread. Killing a timer waits until
// a callback in progress has returned, so no tick arrives after the kill; a
// derived class kills its timers in its own destructor, before its parts go.
class VENEER_API RKTimer {
public:
    RKTimer();
    RKTimer(const RKTimer&) = delete;
    RKTimer& operator=(const RKTimer&) = delete;
    virtual ~RKTimer();

    // Ticks of application timers (isApp non-zero) after OnMTimer(id).
    virtual void OnMTimer(UINT id, CString name);
    virtual void OnMTimer(UINT id) = 0;

    // The timer's id, 0 when the system gives none.
    UINT SetTimer(UINT period, CString name, int isApp);
    // Both return the number of timers left.
    int KillTimer(UINT id);
    int KillTimer(CString name);
    void KillTimer();
    int IsAppTimer(UINT id);
    CString GetTimerName(UINT id);
    int GetTimerIsRun(UINT id);
    int GetTimerIsRun(CString name);

    // The object whose list holds the id, or null.
    static RKTimer* GetFSTimer(UINT id);
    static void CALLBACK TimerCallProc(UINT id, UINT message, DWORD_PTR user, DWORD_PTR reserved1,
                                       DWORD_PTR reserved2);

    static int m_bIsTmierOK;
    static UINT m_uAccuracy;

private:
    struct Entry {
        UINT id;
        CString name;
        int isApp;
    };

    // The timer thread reads the entries while the owner changes them; never
    // held while waiting for a callback to finish.
    CriticalSection m_entries_lock;
    std::vector<Entry> m_entries;
};

} // namespace Veneer
