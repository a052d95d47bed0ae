/*
 * Tests the window-bound PaintManager and the RKTimer timer objects: invalidation of overlapping
 * controls, handing out and routing of control timer ids, multimedia ticks, clearing of references
 * when a control goes, tab focus, the shared tooltip, caches of images and fonts, and binding to a
 * window. Some tests replace system functions through ImportHook; each hook records its call in
 * g_calls under one mutex and then calls the real function kept in a g_ pointer, and these tests
 * call ResetCalls first because g_calls outlives any one test. Pump, PumpUntil and PumpFor run
 * this thread's message queue so that window and multimedia timers reach the controls here.
 * Controls made by Add are handed to the manager and never deleted by the test.
 */
#include <veneer/CRect.h>
#include <veneer/CString.h>
#include <veneer/MControl.h>
#include <veneer/Manager.h>
#include <veneer/PaintManager.h>
#include <veneer/RKTimer.h>
#include "support/ImportHook.h"
#include "support/GdiplusEnvironment.h"
#include "support/ManagerHost.h"
#include "support/RecordingControl.h"
#include "support/Text.h"
#include "support/Wait.h"

#include <gtest/gtest.h>

#include <windows.h>
#include <commctrl.h>
#include <gdiplus.h>
#include <mmsystem.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

using support::RecordingControl;
using Veneer::CRect;
using Veneer::CString;
using Veneer::Manager;
using Veneer::MControl;
using Veneer::PaintManager;
using Veneer::RKTimer;
using namespace std::chrono_literals;

namespace {

// Kept only for the side effect of its initialiser, which runs at static initialisation, before
// main and so before any test.
[[maybe_unused]] ::testing::Environment* const g_gdiplus = support::StartGdiplusForAllTests();

using support::ImportHook;

// What the library asked of the system through the hooks below.
struct SystemCalls {
    // Taken by every hook and by ResetCalls around any change to the fields below.
    std::mutex lock;
    int beginPeriod = 0;
    int endPeriod = 0;
    std::vector<HANDLE> fontsAdded;
    std::vector<HANDLE> fontsRemoved;
    std::vector<std::pair<HWND, HDC>> dcsTaken;
    std::vector<std::pair<HWND, HDC>> dcsReleased;
};
SystemCalls g_calls;

// Each pointer is handed to an ImportHook, which keeps the real function there for the replacement
// below to call through.
decltype(&timeBeginPeriod) g_timeBeginPeriod;
decltype(&timeEndPeriod) g_timeEndPeriod;
decltype(&AddFontMemResourceEx) g_addFont;
decltype(&RemoveFontMemResourceEx) g_removeFont;
decltype(&GetDC) g_getDC;
decltype(&ReleaseDC) g_releaseDC;

// Counts under the lock, then forwards the request unchanged.
MMRESULT WINAPI CountBeginPeriod(UINT period) {
    std::scoped_lock lock(g_calls.lock);
    ++g_calls.beginPeriod;
    return g_timeBeginPeriod(period);
}
MMRESULT WINAPI CountEndPeriod(UINT period) {
    std::scoped_lock lock(g_calls.lock);
    ++g_calls.endPeriod;
    return g_timeEndPeriod(period);
}
HANDLE WINAPI RecordAddFont(PVOID data, DWORD size, PVOID reserved, DWORD* count) {
    // Calls the real function before locking and records the handle it returned, null included.
    const HANDLE font = g_addFont(data, size, reserved, count);
    std::scoped_lock lock(g_calls.lock);
    g_calls.fontsAdded.push_back(font);
    return font;
}
BOOL WINAPI RecordRemoveFont(HANDLE font) {
    // Records the handle before the real removal runs, so the record exists even when the removal
    // fails.
    std::scoped_lock lock(g_calls.lock);
    g_calls.fontsRemoved.push_back(font);
    return g_removeFont(font);
}
HDC WINAPI RecordGetDC(HWND window) {
    // Records which window each device context was taken for, so a test can match it with its
    // release.
    const HDC dc = g_getDC(window);
    std::scoped_lock lock(g_calls.lock);
    g_calls.dcsTaken.emplace_back(window, dc);
    return dc;
}
int WINAPI RecordReleaseDC(HWND window, HDC dc) {
    std::scoped_lock lock(g_calls.lock);
    g_calls.dcsReleased.emplace_back(window, dc);
    return g_releaseDC(window, dc);
}

// Clears every record, since g_calls is shared by all tests of the process.
void ResetCalls() {
    std::scoped_lock lock(g_calls.lock);
    g_calls.beginPeriod = g_calls.endPeriod = 0;
    g_calls.fontsAdded.clear();
    g_calls.fontsRemoved.clear();
    g_calls.dcsTaken.clear();
    g_calls.dcsReleased.clear();
}

// Dispatches every message already queued and returns as soon as the queue is empty, without
// waiting.
void Pump() {
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
}

// Pumps before each check of the condition, polling every millisecond until the limit, 15 seconds
// unless given; the result is whatever WaitUntil reports.
bool PumpUntil(const std::function<bool()>& condition,
               std::chrono::steady_clock::duration limit = 15s) {
    return support::WaitUntil(
        [&] {
            Pump();
            return condition();
        },
        limit, 1ms);
}

void PumpFor(std::chrono::steady_clock::duration span) {
    // The condition is never true, so this pumps for the whole span and the result is dropped.
    PumpUntil([] { return false; }, span);
}

// Ticks of controls, shared by every control of a test; a tick is also
// recorded when it arrives on another thread than the window's.
struct TickLog {
    std::mutex lock;
    std::map<UINT, int> ticks;
    std::vector<DWORD> threads;

    // An id never seen is inserted with a count of 0, which is returned.
    int Of(UINT id) {
        std::scoped_lock hold(lock);
        return ticks[id];
    }
    int Total() {
        std::scoped_lock hold(lock);
        int total = 0;
        for (const auto& [id, count] : ticks)
            total += count;
        return total;
    }
    // True when every recorded tick came on the given thread, and also when none was recorded.
    bool AllOn(DWORD thread) {
        std::scoped_lock hold(lock);
        return std::all_of(threads.begin(), threads.end(), [&](DWORD t) { return t == thread; });
    }
};

class TickControl : public RecordingControl {
public:
    TickControl(Veneer::MObject* parent, UINT id, CRect rect, TickLog& log)
        : RecordingControl(parent, id, rect), m_log(log) {}
    // The log lock is released before onTick runs, so onTick may itself read the log without
    // locking the mutex a second time.
    int OnControlTimer() override {
        {
            std::scoped_lock hold(m_log.lock);
            ++m_log.ticks[m_id];
            m_log.threads.push_back(GetCurrentThreadId());
        }
        if (onTick)
            onTick();
        return 0;
    }

    std::function<void()> onTick;

private:
    TickLog& m_log;
};

// A host that also counts background erases, to see what an invalidation asked for.
class ErasingHost : public support::ManagerHost {
public:
    LRESULT OnWindowMessage(UINT message, WPARAM wParam, LPARAM lParam) override {
        // Counted before the host handles the message, so a test can tell whether an invalidation
        // asked for an erase.
        if (message == WM_ERASEBKGND)
            ++erases;
        return ManagerHost::OnWindowMessage(message, wParam, lParam);
    }
    int erases = 0;
};

class PaintManagerTest : public ::testing::Test {
protected:
    // The host window's client area is 320 by 240, which is the whole-window rectangle in the
    // invalidation cases.
    void SetUp() override { ASSERT_NE(host.CreateHost(CRect(0, 0, 320, 240)), nullptr); }

    template <class Control = RecordingControl, class... Extra>
    Control* Add(UINT id, CRect rect, Extra&&... extra) {
        auto* control = new Control(&host, id, rect, std::forward<Extra>(extra)...);
        host.manager.AddControl(control);
        return control;
    }
    HWND Window() { return host.GetSafeHwnd(); }

    ErasingHost host;
    PaintManager& manager = host.manager;
};

// Collects the ids of controls that got at least one SetUpdate call with flags 0; the set drops
// repeats.
std::set<UINT> StaleIds(const std::vector<RecordingControl*>& controls) {
    std::set<UINT> ids;
    for (RecordingControl* control : controls) {
        for (const support::ControlCall& call : control->Calls("SetUpdate")) {
            if (call.flags == 0)
                ids.insert(control->GetControlID());
        }
    }
    return ids;
}

TEST_F(PaintManagerTest, InvalidatesTheChangedControlAndWhatLiesAboveIt) {
    // Areas: X. Controls in z-order: A, B (over A), H (hidden, over A), F (over B
    // only), D (holding the nested N), C (alone, last).
    auto* x = new RecordingControl(&host, 1, CRect(5, 5, 30, 30));
    manager.AddArea(x);
    auto* a = Add(2, CRect(10, 10, 60, 60));
    auto* b = Add(3, CRect(40, 40, 100, 100));
    auto* h = Add(4, CRect(20, 20, 50, 50), 0, 0);
    auto* f = Add(8, CRect(90, 90, 130, 130));
    auto* d = Add(7, CRect(150, 20, 190, 60));
    RecordingControl* n = d->AddChild(6, CRect(160, 30, 170, 40));
    auto* c = Add(5, CRect(200, 150, 250, 200));
    const std::vector<RecordingControl*> all{x, a, b, h, f, d, n, c};
    const CRect whole(0, 0, 320, 240);

    enum class Via { ControlUpdate, InvalidateRect };
    struct Case {
        const char* what;
        Via via;
        RecordingControl* control;
        int flag; // redraw for OnControlUpdate, erase for InvalidateRect
        int layered;
        CRect dirty;
        std::set<UINT> stale;
        int erased;
    };
    // Only controls that overlap the changed one and come after it are drawn again, with no
    // chaining: A (10,10,60,60) and B (40,40,100,100) overlap, so A's update dirties their union
    // (10,10,100,100) and marks 2 and 3, while F, which touches only B, is left out; B's update
    // adds F to give (40,40,130,130). Hidden H is never marked. A layered window dirties the whole
    // client and asks for one erase.
    const Case cases[] = {
        {"last control", Via::ControlUpdate, c, 1, 0, c->GetRect(), {5}, 0},
        {"earlier control", Via::ControlUpdate, a, 1, 0, CRect(10, 10, 100, 100), {2, 3}, 0},
        {"earlier control, no redraw",
         Via::ControlUpdate,
         a,
         0,
         0,
         CRect(10, 10, 100, 100),
         {3},
         0},
        {"area under a control", Via::ControlUpdate, x, 1, 0, CRect(5, 5, 60, 60), {1, 2}, 0},
        {"overlapping only a later one",
         Via::ControlUpdate,
         b,
         1,
         0,
         CRect(40, 40, 130, 130),
         {3, 8},
         0},
        {"nested control", Via::ControlUpdate, n, 1, 0, n->GetRect(), {6}, 0},
        {"layered, last control", Via::ControlUpdate, c, 1, 1, whole, {5}, 1},
        {"layered, earlier control", Via::ControlUpdate, a, 1, 1, whole, {2, 3}, 1},
        {"rectangle with erase", Via::InvalidateRect, a, 1, 0, a->GetRect(), {}, 1},
        {"rectangle without erase", Via::InvalidateRect, a, 0, 0, a->GetRect(), {}, 0},
        {"layered rectangle", Via::InvalidateRect, a, 0, 1, whole, {}, 1},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.what);
        // Clears any region left from the previous case, so GetUpdateRect sees only what this case
        // asked for.
        ValidateRect(Window(), nullptr);
        for (RecordingControl* control : all)
            control->calls.clear();
        host.erases = 0;
        manager.SetLayeredWindow(test.layered);

        if (test.via == Via::ControlUpdate)
            EXPECT_EQ(manager.OnControlUpdate(test.control->GetRect(), test.flag, test.control), 0);
        else
            manager.InvalidateRect(test.control->GetRect(), test.flag);

        RECT dirty{};
        EXPECT_TRUE(GetUpdateRect(Window(), &dirty, FALSE));
        EXPECT_EQ(CRect(dirty), test.dirty);
        EXPECT_EQ(StaleIds(all), test.stale);
        // With TRUE, GetUpdateRect sends WM_ERASEBKGND when the region is marked for erasing,
        // which ErasingHost counts.
        GetUpdateRect(Window(), &dirty, TRUE);
        EXPECT_EQ(host.erases, test.erased);
    }
    // A null control is accepted and still gives 0.
    EXPECT_EQ(manager.OnControlUpdate(CRect(0, 0, 5, 5), 1, nullptr), 0);
}

// Marks a control that no WM_TIMER id reached.
constexpr UINT kNoId = 0xFFFF;

// Which control a WM_TIMER with this id reaches, if any.
MControl* Reached(PaintManager& manager, const std::vector<RecordingControl*>& controls, UINT id) {
    // Clears the record first, calls OnTimer directly, and returns the last control that logged a
    // Timer call, or null when none did.
    for (RecordingControl* control : controls)
        control->calls.clear();
    manager.OnTimer(id);
    MControl* reached = nullptr;
    for (RecordingControl* control : controls) {
        if (control->Count("Timer") > 0)
            reached = control;
    }
    return reached;
}

TEST_F(PaintManagerTest, ControlTimerIdsRunFrom17AndSkipTheManagersAndThoseInUse) {
    // Every free id, in the order they are handed out.
    const std::pair<UINT, UINT> expectedRuns[] = {
        {17, 65}, {67, 87}, {89, 98}, {100, 239}, {0, 16}};
    // Of the 240 ids 0 to 239, ids 66, 88 and 99 are the manager's own, leaving 240 - 3 = 237; the
    // runs hold 49 + 21 + 10 + 140 + 17 ids, handed out from 17 upward and wrapping to 0 after
    // 239.
    std::vector<UINT> expected;
    for (const auto& [first, last] : expectedRuns) {
        for (UINT id = first; id <= last; ++id)
            expected.push_back(id);
    }
    ASSERT_EQ(expected.size(), 237u);

    std::vector<RecordingControl*> controls;
    // Each control takes one timer with key 7, so every free id is used up in turn.
    for (UINT i = 0; i < expected.size(); ++i) {
        controls.push_back(Add(1000 + i, CRect()));
        ASSERT_EQ(manager.SetTimer(controls.back(), 7, 60000), 1) << i;
    }
    // The id whose WM_TIMER reaches each control; the manager's own reach none.
    std::vector<UINT> handedOut(controls.size(), kNoId);
    // Sweeps every id and maps it back to the control it reaches; an id that reaches none must be
    // one of the manager's three.
    for (UINT id = 0; id < 240; ++id) {
        const auto reached =
            std::find(controls.begin(), controls.end(), Reached(manager, controls, id));
        if (reached != controls.end())
            handedOut[reached - controls.begin()] = id;
        else
            EXPECT_TRUE(id == 66 || id == 88 || id == 99) << id;
    }
    EXPECT_EQ(handedOut, expected);

    // All ids taken: a stopped entry keeps its id, a removed one frees it, and
    // the next id is the first free one after the last handed out.
    RecordingControl* late = Add(2000, CRect());
    RecordingControl* holder = controls[80];
    // Index 80 is the first id of the fourth run: 49 + 21 + 10 = 80 ids come before 100.
    ASSERT_EQ(expected[80], 100u);
    EXPECT_EQ(manager.SetTimer(late, 1, 60000), 0);
    EXPECT_EQ(manager.KillTimer(holder, 7), 1);
    EXPECT_EQ(manager.SetTimer(late, 1, 60000), 0);
    // Removing all of the holder's entries frees id 100; the last id handed out was 16, and the
    // first free one after it is 100, so late gets it.
    manager.KillTimer(holder);
    EXPECT_EQ(manager.SetTimer(late, 1, 60000), 1);
    controls.push_back(late);
    EXPECT_EQ(Reached(manager, controls, 100), late);
}

TEST_F(PaintManagerTest, ControlTimersStopRearmAndGoPerControl) {
    RecordingControl* x = Add(1, CRect());
    RecordingControl* y = Add(2, CRect());
    const std::vector<RecordingControl*> both{x, y};
    // Ids: 17 x/1, 18 y/1, 19 x/2, 20 x/3, 21 y/2.
    for (const auto& [control, key] : {std::pair{x, 1u}, {y, 1u}, {x, 2u}, {x, 3u}, {y, 2u}})
        ASSERT_EQ(manager.SetTimer(control, key, 60000), 1);

    struct Step {
        const char* what;
        std::function<int()> act;
        int result;
        std::map<UINT, MControl*> reaches;
    };
    // SetTimer on a running pair gives 0 and keeps its id; KillTimer gives 1 only when it stops a
    // running entry; a re-arm gives 1 and reuses the stopped entry's id; KillTimer with no key
    // removes every entry of the control, and a later entry takes the next id after the last
    // handed out, 22 rather than the freed 17.
    const Step steps[] = {
        {"running pair", [&] { return manager.SetTimer(y, 1, 60000); }, 0, {{18, y}}},
        {"stop", [&] { return manager.KillTimer(y, 1); }, 1, {{18, nullptr}, {21, y}}},
        {"stop again", [&] { return manager.KillTimer(y, 1); }, 0, {{18, nullptr}}},
        {"unknown key", [&] { return manager.KillTimer(y, 77); }, 0, {{21, y}}},
        {"re-arm keeps the id", [&] { return manager.SetTimer(y, 1, 60000); }, 1, {{18, y}}},
        {"all of x, interleaved",
         [&] {
             manager.KillTimer(x);
             return 1;
         },
         1,
         {{17, nullptr}, {19, nullptr}, {20, nullptr}, {18, y}, {21, y}}},
        {"x again is a new entry",
         [&] { return manager.SetTimer(x, 1, 60000); },
         1,
         {{22, x}, {17, nullptr}}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        EXPECT_EQ(step.act(), step.result);
        for (const auto& [id, control] : step.reaches)
            EXPECT_EQ(Reached(manager, both, id), control) << "id " << id;
    }
    // The window timers of x's removed entries are gone too.
    for (const UINT id : {17u, 19u, 20u})
        EXPECT_FALSE(::KillTimer(Window(), id)) << id;
}

TEST_F(PaintManagerTest, WindowTimersReachOnlyRunningEntries) {
    TickLog log;
    auto* running = Add<TickControl>(1, CRect(), log);
    auto* stopped = Add<TickControl>(2, CRect(), log);
    // Both get 10 ms window timers, ids 17 and 18; only the first is left running.
    ASSERT_EQ(manager.SetTimer(running, 1, 10), 1);
    ASSERT_EQ(manager.SetTimer(stopped, 1, 10), 1);
    ASSERT_EQ(manager.KillTimer(stopped, 1), 1);

    // Ticks reach the control only while messages are pumped, since they come as WM_TIMER on this
    // thread.
    EXPECT_TRUE(PumpUntil([&] { return log.Of(1) >= 3; }));
    // Ids 17 and 18; a stray WM_TIMER for the stopped one reaches nobody either.
    SendMessageW(Window(), WM_TIMER, 18, 0);
    EXPECT_EQ(log.Of(2), 0);
    EXPECT_TRUE(log.AllOn(GetCurrentThreadId()));
}

// Registered messages of the host; the tick is the only one it gets.
int TakeQueuedTicks(HWND window, MSG& last) {
    int count = 0;
    MSG message;
    while (PeekMessageW(&message, window, 0xC000, 0xFFFF, PM_REMOVE)) {
        last = message;
        ++count;
    }
    return count;
}

TEST_F(PaintManagerTest, MultimediaTicksRunOnTheWindowThreadOneAtATime) {
    TickLog log;
    auto* registered = Add<TickControl>(1, CRect(), log);
    Add<TickControl>(2, CRect(), log);
    ASSERT_EQ(manager.AddMTimer(registered), 1);
    // A second SetMTimer replaces the first timer.
    const UINT replaced = manager.SetMTimer(1);
    const UINT running = manager.SetMTimer(1);
    ASSERT_NE(running, 0u);
    EXPECT_EQ(manager.GetTimerIsRun(replaced), 0);
    EXPECT_EQ(manager.GetTimerIsRun(running), 1);

    ASSERT_TRUE(PumpUntil([&] { return log.Of(1) >= 20; }));
    // The second control was never registered with AddMTimer, so it gets no ticks.
    EXPECT_EQ(log.Of(2), 0);
    EXPECT_TRUE(log.AllOn(GetCurrentThreadId()));

    // 200 ticks while the window thread is busy wait as one.
    const int before = log.Of(1);
    // Nothing is pumped for 200 ms, so at a 1 ms period about 200 ticks fall due, yet the queue
    // holds a single tick message.
    Sleep(200);
    MSG tick{};
    EXPECT_EQ(TakeQueuedTicks(Window(), tick), 1);
    DispatchMessageW(&tick);
    // Dispatching that one message gives exactly one more tick.
    EXPECT_EQ(log.Of(1), before + 1);

    // A tick queued before the kill is dropped, and none follows.
    Sleep(20);
    manager.KillMTimer();
    // The tick queued during the 20 ms sleep is still dispatched here, and it and any later ones
    // must add nothing after KillMTimer.
    PumpFor(200ms);
    EXPECT_EQ(log.Of(1), before + 1);
}

TEST_F(PaintManagerTest, StressOfTicksWhileControlsComeAndGo) {
    TickLog log;
    // Not in the lists and never attached: it outlives every change below.
    TickControl sentinel(&host, 1, CRect(), log);
    ASSERT_EQ(manager.AddMTimer(&sentinel), 1);
    ASSERT_NE(manager.SetMTimer(1), 0u);

    std::deque<TickControl*> live;
    UINT nextId = 100;
    const auto end = std::chrono::steady_clock::now() + 2s;
    // Each round adds one control, pumps, unregisters the oldest from ticks every third round,
    // removes the oldest on another third, caps the list at 40, and sleeps 0 or 1 ms in turn.
    for (int round = 0; std::chrono::steady_clock::now() < end; ++round) {
        // Now and then a control that, on its first tick, destroys the newest
        // one, registered after it and so still waiting in the same run.
        if (round % 10 == 0) {
            auto* remover = Add<TickControl>(nextId++, CRect(), log);
            // The flag is shared through a pointer because the lambda is not mutable, so a
            // captured bool could not be set; the remover also never removes itself.
            remover->onTick = [this, &live, remover, fired = std::make_shared<bool>(false)] {
                if (*fired || live.empty() || live.back() == remover)
                    return;
                *fired = true;
                manager.RemoveControl(live.back());
                live.pop_back();
            };
            manager.AddMTimer(remover);
            live.push_back(remover);
        }
        auto* control = Add<TickControl>(nextId++, CRect(), log);
        manager.AddMTimer(control);
        live.push_back(control);
        Pump();
        if (round % 3 == 1 && !live.empty())
            manager.DeleteFSTimer(live.front());
        if (round % 3 == 2 && !live.empty()) {
            manager.RemoveControl(live.front());
            live.pop_front();
        }
        if (live.size() > 40) {
            manager.RemoveControl(live.back());
            live.pop_back();
        }
        Sleep(round % 2);
    }
    // The sentinel never leaves, so it must have ticked through all the changes.
    EXPECT_GT(log.Of(1), 0);
    EXPECT_TRUE(log.AllOn(GetCurrentThreadId()));

    manager.KillMTimer();
    const int atKill = log.Total();
    // After KillMTimer no further tick may reach any control while messages are pumped for 150 ms.
    PumpFor(150ms);
    EXPECT_EQ(log.Total(), atKill);
    host.DestroyWindow();
    // Destroying the host window leaves the manager with no controls.
    EXPECT_EQ(manager.GetControls()->size(), 0u);
}

// A scene for the ways a control can go: T is the first top-level control (and
// the hover control), S its sibling holding every free timer id but one, K a
// child of T. The victim holds the focus, the tooltip, timer id 17 and a tick
// registration.
struct Scene {
    // T covers (0,0,50,50) with K inside it; S sits beside T, from 60 to 90.
    explicit Scene(bool nestedVictim) {
        host.CreateHost();
        top = new RecordingControl(&host, 1, CRect(0, 0, 50, 50));
        host.manager.AddControl(top);
        sibling = new RecordingControl(&host, 2, CRect(60, 0, 90, 50));
        host.manager.AddControl(sibling);
        child = top->AddChild(3, CRect(10, 10, 20, 20));
        victim = nestedVictim ? child : top;
    }
    // False when the scene could not be set up as described.
    bool Arm() {
        PaintManager& manager = host.manager;
        // Arm relies on this call making T, the first top-level control, the hover control; it
        // stops if it did not.
        manager.GetNextFocusableControl();
        if (manager.GetHoverControl() != top)
            return false;
        manager.SetFocusControl(victim);
        manager.SetTooltip(L"tip", CRect());
        manager.SetTooltipCtrlID(static_cast<int>(victim->GetControlID()));
        manager.AddMTimer(victim);
        // Taken before the sibling's timers, the victim's first timer gets id 17, the first handed
        // out.
        if (!manager.SetTimer(victim, 1, 60000))
            return false;
        // The victim's id plus these 236 use all 237 free ids, so the key 999 request must fail,
        // which proves the table is full.
        for (UINT key = 1; key <= 236; ++key) {
            if (!manager.SetTimer(sibling, key, 60000))
                return false;
        }
        return manager.SetTimer(sibling, 999, 60000) == 0;
    }

    support::ManagerHost host;
    RecordingControl* top;
    RecordingControl* sibling;
    RecordingControl* child;
    RecordingControl* victim;
};

TEST(PaintManagerForget, AControlThatGoesLeavesNoReferenceBehind) {
    struct Case {
        const char* what;
        bool nestedVictim;
        std::function<void(Scene&)> remove;
        bool hoverCleared;
    };
    const Case cases[] = {
        {"removed top-level control", false, [](Scene& s) { s.host.manager.RemoveControl(s.top); },
         true},
        {"removed parent of the focused child", true,
         [](Scene& s) { s.host.manager.RemoveControl(s.top); }, true},
        {"child removed by its parent", true, [](Scene& s) { s.top->RemoveControl(s.child); },
         false},
        {"all controls cleared", false, [](Scene& s) { s.host.manager.ClearControls(); }, true},
        {"parent forgotten, both alive", true,
         [](Scene& s) { s.host.manager.ForgetControl(s.top); }, true},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.what);
        Scene scene(test.nestedVictim);
        ASSERT_TRUE(scene.Arm());
        PaintManager& manager = scene.host.manager;
        MControl* const victim = scene.victim;

        test.remove(scene);

        // The hover control is cleared when T goes or is forgotten; removing only the child leaves
        // T hovered.
        EXPECT_EQ(manager.GetHoverControl(), test.hoverCleared ? nullptr : scene.top);
        EXPECT_EQ(manager.GetFocusControl(), nullptr);
        EXPECT_EQ(manager.GetTooltipCtrlID(), 0);
        // Compared by address only: the victim may be gone.
        EXPECT_EQ(manager.DeleteFSTimer(victim), 0);
        // Fails because the window timer behind id 17 was killed with the victim's entry.
        EXPECT_FALSE(::KillTimer(scene.host.GetSafeHwnd(), 17));
        auto* probe = new RecordingControl(&scene.host, 9, CRect());
        manager.AddControl(probe);
        // The sibling still holds every other id, so success shows id 17 was freed.
        EXPECT_EQ(manager.SetTimer(probe, 1, 60000), 1);
    }
}

TEST(PaintManagerFocus, TabWalksVisibleEnabledTabStopsAndWraps) {
    enum Index { A, B, C, D, E, None, Nested };
    struct Case {
        Index focus;
        bool backwards;
        Index result;
        Index hover;
    };
    // A and E are tab stops; B is not; C is hidden; D is disabled.
    const Case cases[] = {
        {None, false, A, A},
        {None, true, E, E},
        {A, false, E, None},
        {A, true, E, E},
        {E, false, A, A},
        {E, true, A, None},
        {B, false, E, None},
        {B, true, A, None},
        {Nested, false, None, None},
        {Nested, true, None, None},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(::testing::Message()
                     << "focus " << test.focus << (test.backwards ? " back" : ""));
        support::ManagerHost host;
        host.CreateHost();
        PaintManager& manager = host.manager;
        std::vector<RecordingControl*> controls;
        // Five controls in a row, 20 pixels apart, with ids 0 to 4 matching A to E.
        for (UINT id = 0; id < 5; ++id) {
            controls.push_back(
                new RecordingControl(&host, id, CRect(id * 20, 0, id * 20 + 10, 10)));
            manager.AddControl(controls.back());
        }
        for (const Index stop : {A, C, D, E})
            controls[stop]->SetTabStop(1);
        controls[C]->SetVisible(0);
        controls[D]->SetEnabled(0);
        RecordingControl* nested = controls[B]->AddChild(9, CRect(20, 0, 25, 5));
        // Maps a case index to its control, Nested to the child of B and None to null.
        const auto pick = [&](Index index) -> MControl* {
            return index == None ? nullptr : index == Nested ? nested : controls[index];
        };
        manager.SetFocusControl(pick(test.focus));
        MControl* result =
            test.backwards ? manager.GetPrevFocusableControl() : manager.GetNextFocusableControl();

        EXPECT_EQ(result, pick(test.result));
        EXPECT_EQ(manager.GetHoverControl(), pick(test.hover));
    }
}

TEST_F(PaintManagerTest, FocusMovesWithOneCallToEachSide) {
    RecordingControl* first = Add(1, CRect());
    RecordingControl* second = Add(2, CRect());
    // Setting the control that already has the focus makes no call, so each control sees one
    // focus-on and one focus-off.
    manager.SetFocusControl(first);
    manager.SetFocusControl(second);
    manager.SetFocusControl(second);
    manager.SetFocusControl(nullptr);
    using Call = support::ControlCall;
    EXPECT_EQ(first->Calls("SetControlFocus"),
              (std::vector<Call>{{"SetControlFocus", 1, {}}, {"SetControlFocus", 0, {}}}));
    EXPECT_EQ(second->Calls("SetControlFocus"),
              (std::vector<Call>{{"SetControlFocus", 1, {}}, {"SetControlFocus", 0, {}}}));
    EXPECT_EQ(manager.GetFocusControl(), nullptr);
}

struct TooltipSearch {
    HWND owner;
    HWND found;
};

// Skips windows of any other class or owner and stops the enumeration at the first tooltip the
// owner has.
BOOL CALLBACK MatchTooltip(HWND window, LPARAM context) {
    auto* search = reinterpret_cast<TooltipSearch*>(context);
    wchar_t name[64] = {};
    GetClassNameW(window, name, 64);
    if (std::wstring(name) != TOOLTIPS_CLASSW || GetWindow(window, GW_OWNER) != search->owner)
        return TRUE;
    search->found = window;
    return FALSE;
}

HWND FindTooltip(HWND owner) {
    TooltipSearch search{owner, nullptr};
    // Only this thread's windows are searched, the thread that created the host.
    EnumThreadWindows(GetCurrentThreadId(), MatchTooltip, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

std::wstring TooltipText(HWND tooltip, HWND owner) {
    wchar_t text[256] = {};
    TTTOOLINFOW tool{};
    // The tool is looked up by its owner window and the id 1313; wParam of TTM_GETTEXTW gives the
    // buffer length in characters.
    tool.cbSize = TTTOOLINFOW_V2_SIZE;
    tool.hwnd = owner;
    tool.uId = 1313;
    tool.lpszText = text;
    SendMessageW(tooltip, TTM_GETTEXTW, 256, reinterpret_cast<LPARAM>(&tool));
    return text;
}

TEST_F(PaintManagerTest, OneTooltipWindowServesTheDialog) {
    // No tooltip window exists until the first SetTooltip.
    EXPECT_EQ(FindTooltip(Window()), nullptr);
    struct Step {
        const wchar_t* text;
        std::wstring shown;
    };
    // An empty text and a null one both leave the tooltip showing nothing, and the same window
    // serves every step.
    const Step steps[] = {{L"first", L"first"},
                          {L"second", L"second"},
                          {L"", L""},
                          {nullptr, L""},
                          {L"again", L"again"}};
    HWND tooltip = nullptr;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.shown);
        manager.SetTooltip(step.text, CRect());
        if (!tooltip)
            tooltip = FindTooltip(Window());
        ASSERT_NE(tooltip, nullptr);
        EXPECT_EQ(FindTooltip(Window()), tooltip);
        EXPECT_EQ(TooltipText(tooltip, Window()), step.shown);
    }
    manager.SetTooltipCtrlID(7);
    // ClearTooltip clears the control id and the text but keeps the window alive.
    manager.ClearTooltip();
    EXPECT_EQ(manager.GetTooltipCtrlID(), 0);
    EXPECT_EQ(TooltipText(tooltip, Window()), L"");
    EXPECT_TRUE(IsWindow(tooltip));
    host.DestroyWindow();
    // The tooltip is owned by the host window, and Windows destroys owned windows along with their
    // owner.
    EXPECT_FALSE(IsWindow(tooltip));
}

// A 40 x 10 PNG in the skin folder under a name of this process, removed at the end.
class SkinImage {
public:
    SkinImage()
        : m_name(L"paint_manager_" + std::to_wstring(GetCurrentProcessId()) + L".png"),
          m_path(std::wstring(Veneer::GetSkinPath().c_str()) + m_name) {}
    // Only the file is removed; any folders Write created remain.
    ~SkinImage() { std::filesystem::remove(m_path); }

    bool Write() {
        std::filesystem::create_directories(std::filesystem::path(m_path).parent_path());
        UINT count = 0;
        UINT size = 0;
        // GDI+ reports how many encoders there are and how many bytes their descriptions need, so
        // the buffer is sized before they are read.
        Gdiplus::GetImageEncodersSize(&count, &size);
        std::vector<BYTE> buffer(size);
        auto* codecs = reinterpret_cast<Gdiplus::ImageCodecInfo*>(buffer.data());
        Gdiplus::GetImageEncoders(count, size, codecs);
        for (UINT i = 0; i < count; ++i) {
            // The PNG encoder is picked by its MIME type; without one, Write fails.
            if (std::wstring(codecs[i].MimeType) == L"image/png") {
                // The bitmap is left blank, since only its 40 by 10 size matters to the tests.
                Gdiplus::Bitmap bitmap(40, 10, PixelFormat32bppARGB);
                return bitmap.Save(m_path.c_str(), &codecs[i].Clsid, nullptr) == Gdiplus::Ok;
            }
        }
        return false;
    }
    const wchar_t* Name() const { return m_name.c_str(); }

private:
    std::wstring m_name;
    std::wstring m_path;
};

TEST(PaintManagerImages, CachesByNameOnceLoadedAndNeverAFailure) {
    PaintManager manager;
    SkinImage image;
    // Before the file exists the lookup fails, and the failure is not cached: the same name loads
    // once the file is written.
    EXPECT_EQ(manager.AddImgResInfo(image.Name(), 1), nullptr);
    ASSERT_TRUE(image.Write());

    Veneer::ImgResInfo* const first = manager.AddImgResInfo(image.Name(), 4);
    ASSERT_NE(first, nullptr);
    struct Case {
        const wchar_t* name;
        int frames;
        Veneer::ImgResInfo* entry;
    };
    // Once loaded, every call with the same name returns the first entry whatever frame count it
    // asks for; a null name gives null.
    const Case cases[] = {
        {image.Name(), 2, first},  {image.Name(), 4, first}, {image.Name(), 0, first},
        {image.Name(), -1, first}, {nullptr, 1, nullptr},
    };
    for (const Case& test : cases)
        EXPECT_EQ(manager.AddImgResInfo(test.name, test.frames), test.entry) << test.frames;
    EXPECT_EQ(first->frame_count, 4);
    // 40 pixels over 4 frames gives a frame width of 10.
    EXPECT_EQ(first->frame_width, 10);
    EXPECT_EQ(first->height, 10);
    EXPECT_EQ(std::wstring(first->name.c_str()), image.Name());

    manager.ClearImgResInfo();
    // After ClearImgResInfo the name loads afresh, so 2 frames now give a frame width of 40 / 2 =
    // 20.
    Veneer::ImgResInfo* const again = manager.AddImgResInfo(image.Name(), 2);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->frame_count, 2);
    EXPECT_EQ(again->frame_width, 20);
}

TEST(PaintManagerImages, ResourceEntriesComeFromTheApplicationOrTheLibrary) {
    const HINSTANCE program = GetModuleHandleW(nullptr);
    const HINSTANCE library = GetModuleHandleW(L"Veneer.dll");
    const HINSTANCE saved = Manager::GetInstance();
    PaintManager manager;
    std::map<std::string, Veneer::ImgResInfo*> seen;
    struct Case {
        const char* what;
        UINT id;
        int frames;
        int fromApp;
        HINSTANCE application;
        const char* sameAs; // an earlier entry this call returns, or ""
        bool found;
    };
    // The library carries PNG 101 and 102; the test program carries none.
    const Case cases[] = {
        {"library 101", 101, 1, 0, program, "", true},
        {"library 102", 102, 1, 0, program, "", true},
        {"library 101 again", 101, 3, 0, program, "library 101", true},
        {"application 101, not there", 101, 1, 1, program, "", false},
        {"application 101 from the library's module", 101, 1, 1, library, "", true},
        {"application 101 again", 101, 1, 1, program, "application 101 from the library's module",
         true},
        {"library 999", 999, 1, 0, program, "", false},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.what);
        Manager::SetInstance(test.application);
        Veneer::ImgResInfo* entry =
            manager.AddImgResInfo(test.id, L"PNG", test.frames, test.fromApp);
        EXPECT_EQ(entry != nullptr, test.found);
        // An empty sameAs is the case with no earlier entry to match.
        if (*test.sameAs) {
            EXPECT_EQ(entry, seen.at(test.sameAs));
        } else if (entry) {
            for (const auto& [name, other] : seen)
                EXPECT_NE(entry, other) << name;
        }
        if (entry) {
            EXPECT_EQ(entry->res_id, test.id);
            // Each entry was first made with 1 frame; a later call asking for 3 gets the cached
            // entry unchanged.
            EXPECT_EQ(entry->frame_count, 1);
            EXPECT_EQ(entry->frame_width, static_cast<int>(entry->image->GetWidth()));
        }
        seen[test.what] = entry;
    }
    // Restores the instance the test started with.
    Manager::SetInstance(saved);
}

// The frame width divides by the count: fewer than one frame is one whole frame.
TEST(PaintManagerImages, FrameCountBelowOneIsStoredAsOneFrame) {
    SkinImage image; // 40 x 10
    ASSERT_TRUE(image.Write());
    struct Case {
        int frames;
        int stored;
        int fileWidth;     // of the 40-pixel skin image
        int resourceWidth; // of the library's 32-pixel PNG 101
    };
    // Frame counts 0 and -1 are stored as 1 and keep the full width; 4 frames give 40 / 4 = 10 and
    // 32 / 4 = 8.
    const Case cases[] = {{0, 1, 40, 32}, {-1, 1, 40, 32}, {1, 1, 40, 32}, {4, 4, 10, 8}};
    for (const Case& test : cases) {
        SCOPED_TRACE(test.frames);
        // A new manager for each case, so no entry cached by an earlier case is returned.
        PaintManager manager;
        const Veneer::ImgResInfo* const file = manager.AddImgResInfo(image.Name(), test.frames);
        ASSERT_NE(file, nullptr);
        EXPECT_EQ(file->frame_count, test.stored);
        EXPECT_EQ(file->frame_width, test.fileWidth);
        const Veneer::ImgResInfo* const resource =
            manager.AddImgResInfo(101u, L"PNG", test.frames, 0);
        ASSERT_NE(resource, nullptr);
        EXPECT_EQ(resource->frame_count, test.stored);
        EXPECT_EQ(resource->frame_width, test.resourceWidth);
    }
}

// Gives an empty name for a null family.
std::wstring FamilyName(const Gdiplus::FontFamily* family) {
    wchar_t name[LF_FACESIZE] = {};
    if (family)
        family->GetFamilyName(name);
    return name;
}

std::wstring InstalledFamily(const wchar_t* name) {
    const Gdiplus::FontFamily family(name);
    return FamilyName(&family);
}

// A font file on the Z: drive that the registration tests depend on.
const wchar_t kOpenSansFile[] =
    L"Z:\\usr\\share\\fonts\\truetype\\open-sans\\OpenSans-Semibold.ttf";

TEST(PaintManagerFonts, EveryLookupGetsTheLibraryFontFamily) {
    PaintManager manager;
    // Arial must be found and differ from Courier New, or the cases below could not tell one
    // family from the other.
    ASSERT_FALSE(InstalledFamily(L"Arial").empty());
    ASSERT_NE(InstalledFamily(L"Arial"), InstalledFamily(L"Courier New"));
    struct Case {
        const wchar_t* libraryFont;
        const wchar_t* asked;
        const wchar_t* familyOf;
    };
    // The name asked for, null included, makes no difference: the family follows Manager's font
    // name.
    const Case cases[] = {
        {L"Arial", L"anything", L"Arial"},
        {L"Arial", nullptr, L"Arial"},
        {L"Arial", L"Courier New", L"Arial"},
        {L"Courier New", L"Arial", L"Courier New"},
    };
    for (const Case& test : cases) {
        Manager::SetFontName(test.libraryFont);
        Gdiplus::FontFamily* family = manager.FindTempFont(test.asked);
        EXPECT_EQ(FamilyName(family), InstalledFamily(test.familyOf)) << test.libraryFont;
        // Another name returns the same pointer, so one family object serves every lookup while
        // the library font stays the same.
        EXPECT_EQ(manager.FindTempFont(L"other"), family);
    }
    // Restores the font name the other tests expect.
    Manager::SetFontName(L"Arial");
}

TEST(PaintManagerFonts, RegisteredFamiliesComeFromFilesAndResources) {
    PaintManager manager;
    // A missing file, a missing resource id and a null name each fail with null.
    EXPECT_EQ(manager.AddTempFont(L"Custom", L"Z:\\no\\such\\font.ttf"), nullptr);
    EXPECT_EQ(manager.AddTempFont(L"Custom", 999u), nullptr);
    EXPECT_EQ(manager.AddTempFont(nullptr, kOpenSansFile), nullptr);

    Gdiplus::FontFamily* fromFile = manager.AddTempFont(L"Custom", kOpenSansFile);
    ASSERT_NE(fromFile, nullptr);
    const std::wstring openSans = FamilyName(fromFile);
    EXPECT_NE(openSans.find(L"Open Sans"), std::wstring::npos) << support::Utf8(openSans);

    Manager::SetFontName(L"Custom");
    // With the library font set to Custom, any lookup returns the family registered under that
    // name.
    EXPECT_EQ(manager.FindTempFont(L"Arial"), fromFile);
    // The same name again replaces the family; the embedded font is the same face.
    Gdiplus::FontFamily* fromResource = manager.AddTempFont(L"Custom", 106u);
    ASSERT_NE(fromResource, nullptr);
    EXPECT_EQ(FamilyName(fromResource), openSans);
    EXPECT_EQ(manager.FindTempFont(L"Arial"), fromResource);
    Manager::SetFontName(L"Arial");
}

TEST(PaintManagerFonts, MemoryFontsAreRemovedOnceByClearTempFont) {
    ResetCalls();
    const ImportHook add("gdi32.dll", "AddFontMemResourceEx", &RecordAddFont, g_addFont);
    const ImportHook remove("gdi32.dll", "RemoveFontMemResourceEx", &RecordRemoveFont,
                            g_removeFont);
    ASSERT_TRUE(add.Installed() && remove.Installed());
    PaintManager manager;

    EXPECT_EQ(manager.AddGDITempFont(999), 0);
    EXPECT_EQ(manager.AddGDITempFont(106), 1);
    // Only resource 106 reached AddFontMemResourceEx; the missing 999 never did.
    ASSERT_EQ(g_calls.fontsAdded.size(), 1u);
    ASSERT_NE(g_calls.fontsAdded[0], nullptr);
    EXPECT_TRUE(g_calls.fontsRemoved.empty());

    manager.ClearTempFont();
    manager.ClearTempFont();
    // Two ClearTempFont calls remove each added handle exactly once.
    EXPECT_EQ(g_calls.fontsRemoved, g_calls.fontsAdded);
}

TEST(PaintManagerLifecycle, StartsEmptyAndBindsToItsWindowOnce) {
    ResetCalls();
    const ImportHook getDC("user32.dll", "GetDC", &RecordGetDC, g_getDC);
    const ImportHook releaseDC("user32.dll", "ReleaseDC", &RecordReleaseDC, g_releaseDC);
    ASSERT_TRUE(getDC.Installed() && releaseDC.Installed());
    support::ManagerHost host;
    PaintManager& manager = host.manager;

    EXPECT_EQ(manager.GetPaintWnd(), nullptr);
    EXPECT_EQ(manager.GetPaintDC(), nullptr);
    EXPECT_EQ(manager.GetMDialog(), nullptr);
    EXPECT_EQ(manager.IsLayered(), 0);
    EXPECT_EQ(manager.IsCaptured(), 0);
    EXPECT_EQ(manager.GetScrollVID(), 0u);
    EXPECT_EQ(manager.GetScrollHID(), 0u);
    EXPECT_EQ(manager.GetDefaultEnabledColor(), 0x808080u);
    EXPECT_EQ(manager.GetWindowMinSize(), Veneer::CSize(0, 0));
    EXPECT_EQ(manager.GetCaptionRect(), CRect());
    EXPECT_EQ(manager.GetTooltipCtrlID(), 0);
    EXPECT_TRUE(manager.GetControls()->empty());

    const HWND window = host.CreateHost();
    ASSERT_NE(window, nullptr);
    // Creating the host takes exactly one device context, for the host window.
    ASSERT_EQ(g_calls.dcsTaken.size(), 1u);
    const auto [dcWindow, dc] = g_calls.dcsTaken[0];
    EXPECT_EQ(dcWindow, window);
    EXPECT_EQ(manager.GetPaintDC(), dc);
    EXPECT_EQ(manager.GetPaintWnd(), window);
    EXPECT_EQ(manager.GetMDialog(), &host);
    EXPECT_EQ(manager.GetScrollVID(), 102u);
    // The scroll bar ids are the library's vertical and horizontal bar images, 102 and 101.
    EXPECT_EQ(manager.GetScrollHID(), 101u);
    // Neither a null handle nor one that is no window rebinds it.
    manager.Init(nullptr, nullptr);
    manager.Init(reinterpret_cast<HWND>(0x1234), nullptr);
    EXPECT_EQ(manager.GetPaintWnd(), window);
    EXPECT_EQ(manager.GetMDialog(), &host);
    // A failed Init leaves the binding as it was and takes no further device context.
    EXPECT_EQ(g_calls.dcsTaken.size(), 1u);

    // Posted, not sent: nothing has run when the call returns.
    EXPECT_NE(manager.PostMessageW(WM_APP + 5, 0, 0), 0);
    MSG posted;
    EXPECT_TRUE(PeekMessageW(&posted, window, WM_APP + 5, WM_APP + 5, PM_REMOVE));

    auto* control = new RecordingControl(&host, 1, CRect(0, 0, 10, 10));
    manager.AddControl(control);
    manager.DestroyData();
    // A second DestroyData is accepted; together they empty the controls and drop the paint DC.
    manager.DestroyData();
    EXPECT_TRUE(manager.GetControls()->empty());
    EXPECT_EQ(manager.GetPaintDC(), nullptr);
    // Compared by address only, and a control the manager never had.
    manager.RemoveControl(control);
    RecordingControl stranger(&host, 2, CRect());
    manager.RemoveControl(&stranger);

    host.DestroyWindow();
    // The device context taken at creation is released once, for the same window.
    EXPECT_EQ(g_calls.dcsReleased, (std::vector<std::pair<HWND, HDC>>{{window, dc}}));
    CRect client(1, 2, 3, 4);
    // With no window left, the rectangle is set to empty rather than left as given.
    manager.GetClientRect(client);
    EXPECT_EQ(client, CRect());
    // Once the window is gone, messages, capture and timers all fail with 0 or null, and
    // Invalidate returns without effect.
    EXPECT_EQ(manager.SendMessageW(WM_NULL, 0, 0), 0);
    EXPECT_EQ(manager.PostMessageW(WM_NULL, 0, 0), 0);
    EXPECT_EQ(manager.SetCapture(), nullptr);
    EXPECT_EQ(manager.SetTimer(&stranger, 1, 10), 0);
    manager.Invalidate();
}

// A timer object that records what reaches it, in order.
class ProbeTimer : public RKTimer {
public:
    // The timers are killed here, while the mutex and the record still exist, so no callback
    // touches them once they are destroyed.
    ~ProbeTimer() override { KillTimer(); }
    void OnMTimer(UINT id) override {
        std::scoped_lock hold(lock);
        calls.emplace_back(id, L"");
    }
    void OnMTimer(UINT id, CString name) override {
        std::scoped_lock hold(lock);
        calls.emplace_back(id, std::wstring(L"named ") + name.c_str());
    }
    std::vector<std::pair<UINT, std::wstring>> Calls() {
        std::scoped_lock hold(lock);
        return calls;
    }

    std::mutex lock;
    std::vector<std::pair<UINT, std::wstring>> calls;
};

TEST(RKTimer, KeepsEntriesByIdAndNameAndTellsApplicationTimers) {
    ProbeTimer timer;
    // The last argument marks the application timer; both ticks run every 5 ms.
    const UINT app = timer.SetTimer(5, L"app", 1);
    const UINT plain = timer.SetTimer(5, L"plain", 0);
    ASSERT_NE(app, 0u);
    ASSERT_NE(plain, 0u);

    struct Check {
        const char* what;
        std::function<long long()> read;
        long long expected;
    };
    // Turns an object address into an integer so it fits the table of long long checks.
    const auto address = [](RKTimer* t) {
        return static_cast<long long>(reinterpret_cast<intptr_t>(t));
    };
    const Check checks[] = {
        {"name of app", [&] { return std::wstring(timer.GetTimerName(app).c_str()) == L"app"; }, 1},
        {"app flag", [&] { return timer.IsAppTimer(app); }, 1},
        {"plain flag", [&] { return timer.IsAppTimer(plain); }, 0},
        {"unknown flag", [&] { return timer.IsAppTimer(0xFFFF); }, 0},
        {"runs by id", [&] { return timer.GetTimerIsRun(plain); }, 1},
        {"runs by name", [&] { return timer.GetTimerIsRun(CString(L"plain")); }, 1},
        {"owner of app", [&] { return address(RKTimer::GetFSTimer(app)); }, address(&timer)},
        {"owner of unknown", [&] { return address(RKTimer::GetFSTimer(0xFFFF)); }, 0},
    };
    for (const Check& check : checks)
        EXPECT_EQ(check.read(), check.expected) << check.what;

    // Each app tick is its plain tick followed by the named one.
    ASSERT_TRUE(support::WaitUntil([&] { return timer.Calls().size() >= 12; }, 15s, 1ms));
    EXPECT_EQ(timer.KillTimer(CString(L"app")), 1);
    EXPECT_EQ(timer.KillTimer(plain), 0);
    EXPECT_EQ(timer.KillTimer(plain), 0);
    const auto calls = timer.Calls();
    int named = 0;
    // Every entry must be either a plain tick or a named one for app, and each named tick must
    // follow a plain tick with app's id.
    for (std::size_t i = 0; i < calls.size(); ++i) {
        if (calls[i].second != L"named app") {
            EXPECT_EQ(calls[i].second, L"") << i;
            continue;
        }
        ++named;
        ASSERT_GT(i, 0u);
        EXPECT_EQ(calls[i - 1], std::make_pair(app, std::wstring())) << i;
    }
    EXPECT_GT(named, 0);
    // After the kill, the id no longer maps to an object or a name, and the name no longer runs.
    EXPECT_EQ(RKTimer::GetFSTimer(app), nullptr);
    EXPECT_EQ(std::wstring(timer.GetTimerName(app).c_str()), L"");
    EXPECT_EQ(timer.GetTimerIsRun(CString(L"app")), 0);
}

// A callback that is still sleeping when its timer is killed would count a late tick.
class SlowTimer : public RKTimer {
public:
    ~SlowTimer() override { KillTimer(); }
    // Sleeps 3 ms so a tick is likely still in the callback when the kill is called; any tick that
    // sees the killed flag counts as late.
    void OnMTimer(UINT) override {
        ++ticks;
        Sleep(3);
        if (killed)
            ++late;
    }
    std::atomic<int> ticks = 0;
    std::atomic<int> late = 0;
    std::atomic<bool> killed = false;
};

TEST(RKTimer, NoTickRunsOnceTheKillHasReturned) {
    SlowTimer timer;
    for (int round = 0; round < 20; ++round) {
        const int before = timer.ticks;
        const UINT id = timer.SetTimer(1, L"", 0);
        ASSERT_NE(id, 0u);
        // Each round waits for two ticks, so the timer is surely running when it is killed.
        ASSERT_TRUE(support::WaitUntil([&] { return timer.ticks >= before + 2; }, 15s, 1ms));
        timer.KillTimer(id);
        timer.killed = true;
        // Any tick that ran after KillTimer returned would see killed set within these 10 ms.
        Sleep(10);
        timer.killed = false;
    }
    EXPECT_EQ(timer.late, 0);
}

TEST(RKTimer, TimerResolutionIsRaisedOnceAndLoweredWithTheLastObject) {
    ResetCalls();
    const ImportHook begin("winmm.dll", "timeBeginPeriod", &CountBeginPeriod, g_timeBeginPeriod);
    const ImportHook end("winmm.dll", "timeEndPeriod", &CountEndPeriod, g_timeEndPeriod);
    ASSERT_TRUE(begin.Installed() && end.Installed());
    // The flag starts at 0, which the first step's counts depend on.
    ASSERT_EQ(RKTimer::m_bIsTmierOK, 0);

    std::unique_ptr<ProbeTimer> first = std::make_unique<ProbeTimer>();
    std::unique_ptr<ProbeTimer> second = std::make_unique<ProbeTimer>();
    struct Step {
        const char* what;
        std::function<void()> act;
        int begun;
        int ended;
        int raised;
    };
    // timeBeginPeriod runs once for the first timer of any object and not for a second object;
    // timeEndPeriod runs only when the last object goes; a new object after that begins again.
    const Step steps[] = {
        {"first timer", [&] { first->SetTimer(1000, L"", 0); }, 1, 0, 1},
        {"second object's timer", [&] { second->SetTimer(1000, L"", 0); }, 1, 0, 1},
        {"first object goes", [&] { first.reset(); }, 1, 0, 1},
        {"last object goes", [&] { second.reset(); }, 1, 1, 0},
        {"a new object starts again",
         [&] {
             first = std::make_unique<ProbeTimer>();
             first->SetTimer(1000, L"", 0);
         },
         2, 1, 1},
        {"and ends again", [&] { first.reset(); }, 2, 2, 0},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.act();
        EXPECT_EQ(g_calls.beginPeriod, step.begun);
        EXPECT_EQ(g_calls.endPeriod, step.ended);
        EXPECT_EQ(RKTimer::m_bIsTmierOK, step.raised);
    }
    // The accuracy left after the cycle is at least 1.
    EXPECT_GE(RKTimer::m_uAccuracy, 1u);
}

} // namespace
