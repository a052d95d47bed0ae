#include <veneer/RKTimer.h>

#include <mmsystem.h>

#include <algorithm>
#include <utility>

namespace Veneer {

int RKTimer::m_bIsTmierOK = 0;
UINT RKTimer::m_uAccuracy = 0;

namespace {

// Every timer object of the process; this lock also guards the timer
// resolution, which is raised while any object has used a timer and lowered
// when the last object goes, so that the two calls stay balanced.
CriticalSection s_timers_lock;
std::vector<RKTimer*> s_timers;

// A synchronous kill returns only once a callback in progress has returned.
constexpr UINT kTimerFlags = TIME_PERIODIC | TIME_CALLBACK_FUNCTION | TIME_KILL_SYNCHRONOUS;

void RaiseResolution() {
    ScopedLock lock(s_timers_lock);
    if (RKTimer::m_bIsTmierOK)
        return;
    TIMECAPS caps{};
    UINT accuracy = 1;
    if (timeGetDevCaps(&caps, sizeof(caps)) == TIMERR_NOERROR)
        accuracy = std::min(std::max<UINT>(caps.wPeriodMin, 1), caps.wPeriodMax);
    if (timeBeginPeriod(accuracy) == TIMERR_NOERROR) {
        RKTimer::m_uAccuracy = accuracy;
        RKTimer::m_bIsTmierOK = 1;
    }
}

} // namespace

RKTimer::RKTimer() {
    ScopedLock lock(s_timers_lock);
    s_timers.push_back(this);
}

RKTimer::~RKTimer() {
    KillTimer();
    ScopedLock lock(s_timers_lock);
    std::erase(s_timers, this);
    if (s_timers.empty() && m_bIsTmierOK) {
        timeEndPeriod(m_uAccuracy);
        m_bIsTmierOK = 0;
    }
}

void RKTimer::OnMTimer(UINT, CString) {}

UINT RKTimer::SetTimer(UINT period, CString name, int isApp) {
    RaiseResolution();
    // A tick that comes before the entry is recorded finds no entry and is dropped.
    const UINT id = timeSetEvent(period, m_uAccuracy, TimerCallProc,
                                 reinterpret_cast<DWORD_PTR>(this), kTimerFlags);
    if (id == 0)
        return 0;
    ScopedLock lock(m_entries_lock);
    m_entries.push_back({id, std::move(name), isApp});
    return id;
}

int RKTimer::KillTimer(UINT id) {
    bool found = false;
    int left = 0;
    {
        ScopedLock lock(m_entries_lock);
        const auto entry = std::find_if(m_entries.begin(), m_entries.end(),
                                        [id](const Entry& e) { return e.id == id; });
        if (entry != m_entries.end()) {
            m_entries.erase(entry);
            found = true;
        }
        left = static_cast<int>(m_entries.size());
    }
    // Outside the lock: the kill waits for a running callback, which takes it.
    if (found)
        timeKillEvent(id);
    return left;
}

int RKTimer::KillTimer(CString name) {
    UINT id = 0;
    int left = 0;
    {
        ScopedLock lock(m_entries_lock);
        const auto entry = std::find_if(m_entries.begin(), m_entries.end(),
                                        [&name](const Entry& e) { return e.name == name; });
        if (entry != m_entries.end()) {
            id = entry->id;
            m_entries.erase(entry);
        }
        left = static_cast<int>(m_entries.size());
    }
    if (id != 0)
        timeKillEvent(id);
    return left;
}

void RKTimer::KillTimer() {
    std::vector<Entry> entries;
    {
        ScopedLock lock(m_entries_lock);
        entries.swap(m_entries);
    }
    for (const Entry& entry : entries)
        timeKillEvent(entry.id);
}

int RKTimer::IsAppTimer(UINT id) {
    ScopedLock lock(m_entries_lock);
    for (const Entry& entry : m_entries) {
        if (entry.id == id)
            return entry.isApp;
    }
    return 0;
}

CString RKTimer::GetTimerName(UINT id) {
    ScopedLock lock(m_entries_lock);
    for (const Entry& entry : m_entries) {
        if (entry.id == id)
            return entry.name;
    }
    return CString();
}

int RKTimer::GetTimerIsRun(UINT id) {
    ScopedLock lock(m_entries_lock);
    return std::any_of(m_entries.begin(), m_entries.end(),
                       [id](const Entry& e) { return e.id == id; });
}

int RKTimer::GetTimerIsRun(CString name) {
    ScopedLock lock(m_entries_lock);
    return std::any_of(m_entries.begin(), m_entries.end(),
                       [&name](const Entry& e) { return e.name == name; });
}

RKTimer* RKTimer::GetFSTimer(UINT id) {
    ScopedLock lock(s_timers_lock);
    for (RKTimer* timer : s_timers) {
        if (timer->GetTimerIsRun(id))
            return timer;
    }
    return nullptr;
}

void CALLBACK RKTimer::TimerCallProc(UINT id, UINT, DWORD_PTR user, DWORD_PTR, DWORD_PTR) {
    auto* timer = reinterpret_cast<RKTimer*>(user);
    if (!timer)
        return;
    CString name;
    int isApp = 0;
    {
        ScopedLock lock(timer->m_entries_lock);
        const auto entry = std::find_if(timer->m_entries.begin(), timer->m_entries.end(),
                                        [id](const Entry& e) { return e.id == id; });
        // Killed meanwhile: the kill has already removed the entry.
        if (entry == timer->m_entries.end())
            return;
        name = entry->name;
        isApp = entry->isApp;
    }
    timer->OnMTimer(id);
    if (isApp)
        timer->OnMTimer(id, name);
}

} // namespace Veneer
