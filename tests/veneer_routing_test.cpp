/*
 * Tests how the PaintManager routes window messages to the controls it holds: return codes,
 * reflection to child windows, size limits, hover, capture, focus, wheel steps, drags, controls
 * that remove themselves mid-dispatch, the bubble window and the shadow. Each test builds a fresh
 * topmost host window through the RoutingTest fixture and adds RecordingControls, whose recorded
 * calls and `onDestroy` ids the tests check. Most messages go straight to `OnWindowMessage`
 * through `Send`. A few go through the real window procedure or as real system input, where the
 * system's own loops take part. Tests that move the real cursor rely on the window staying at
 * `kWindow`, so any test that moves it puts it back.
 */
#include <veneer/CRect.h>
#include <veneer/MAirBladder.h>
#include <veneer/MControl.h>
#include <veneer/PaintManager.h>
#include "support/GdiplusEnvironment.h"
#include "support/ManagerHost.h"
#include "support/RecordingControl.h"
#include "support/RecordingWindow.h"
#include "support/VeneerPrinters.h"
#include "support/Wait.h"
#include "support/WindowOwner.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

using support::ControlCall;
using support::ManagerHost;
using support::RecordingControl;
using Veneer::CPoint;
using Veneer::CRect;
using Veneer::MControl;
using namespace std::chrono_literals;

namespace {

// Held only so that the call runs during static initialization, before any test creates a window
// or paints.
[[maybe_unused]] ::testing::Environment* const g_gdiplus = support::StartGdiplusForAllTests();

// The window's screen rectangle; a popup's client area starts at its corner.
// Real input must reach this window: it stays on top, away from where tests
// running at the same time put theirs.
const CRect kWindow(1200, 100, 1520, 340);
// A client point used as background: in the tests that use it, no added control covers it, so a
// press or move there reaches no control.
const CPoint kBackground(300, 220);
// The point the tests expect a control to be given when the pointer is taken from it, as on
// deactivation.
const CPoint kNowhere(-1, -1);

// Packs x into the low word and y into the high word, the layout of a mouse message's lParam.
LPARAM Pack(CPoint point) {
    return MAKELPARAM(point.x, point.y);
}

// Injects one real mouse event into the system input queue. With no offsets given, a move flag
// moves by nothing, so the defaults suit button events.
void SendMouse(DWORD flags, LONG dx = 0, LONG dy = 0) {
    INPUT input{};
    input.type = INPUT_MOUSE;
    input.mi.dx = dx;
    input.mi.dy = dy;
    input.mi.dwFlags = flags;
    SendInput(1, &input, sizeof(input));
}

// Moves the cursor to a screen point as a mouse would (absolute input is scaled
// to 0..65535 over the primary screen).
void SendMouseTo(int x, int y) {
    // The scaled value is rounded up. With a width of 1920, x = 1 gives (65536 + 1919) / 1920 =
    // 35, not 34, so the cursor does not land on the pixel before the target.
    const int width = GetSystemMetrics(SM_CXSCREEN);
    const int height = GetSystemMetrics(SM_CYSCREEN);
    SendMouse(MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE, (x * 65536 + width - 1) / width,
              (y * 65536 + height - 1) / height);
}

// Runs the thread's queue until the condition holds or the limit passes.
bool PumpUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit = 5000ms) {
    // The condition is checked before any pumping, so one that already holds returns true at once.
    // Passing a condition that never holds just pumps the queue for the whole limit and returns
    // false.
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
        Sleep(10);
    }
    return true;
}

// Modifier keys as the thread's key state reports them, for this object's life.
class HeldModifiers {
public:
    // Starts from the thread's whole key state, clears Shift, Ctrl and Alt so no held modifier
    // leaks in, then marks each requested key down with the high bit 0x80.
    explicit HeldModifiers(const std::vector<BYTE>& keys) {
        GetKeyboardState(m_saved.data());
        std::array<BYTE, 256> state = m_saved;
        for (BYTE key : {VK_SHIFT, VK_CONTROL, VK_MENU})
            state[key] = 0;
        for (BYTE key : keys)
            state[key] = 0x80;
        SetKeyboardState(state.data());
    }
    // Not copyable, so the saved state is restored exactly once, by the one object that saved it.
    HeldModifiers(const HeldModifiers&) = delete;
    HeldModifiers& operator=(const HeldModifiers&) = delete;
    ~HeldModifiers() { SetKeyboardState(m_saved.data()); }

private:
    // The full key state from before construction, written back by the destructor.
    std::array<BYTE, 256> m_saved{};
};

// Fixture that gives each test a new host window at `kWindow` and records, in order, the ids of
// the added controls that get destroyed.
class RoutingTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The manager must paint into the host's own window; the tests read capture and window
        // rectangles from that window.
        ASSERT_NE(host.CreateHost(kWindow, true, WS_EX_TOPMOST), nullptr);
        ASSERT_EQ(host.manager.GetPaintWnd(), host.GetSafeHwnd());
    }

    // A top-level control owned by the manager; its destruction is recorded.
    template <class Control = RecordingControl>
    Control* Add(UINT id, CRect rect, int rresponse = 1) {
        // The last argument is passed to the control as given. The hover test passes 0 for a
        // control that must never become the hover control.
        auto* control = new Control(&host, id, rect, 0, 1, 1, rresponse);
        control->onDestroy = [this](UINT gone) {
            destroyed.push_back(gone);
        };
        host.manager.AddControl(control);
        return control;
    }
    // Calls the manager's handler directly, without the window procedure, and returns its result.
    LRESULT Send(UINT message, WPARAM wParam = 0, LPARAM lParam = 0) {
        return host.manager.OnWindowMessage(message, wParam, lParam);
    }
    // The real cursor goes there too, so that the manager's mouse tracking is armed.
    LRESULT MoveTo(CPoint point, UINT flags = 0) {
        SetCursorPos(kWindow.left + point.x, kWindow.top + point.y);
        return Send(WM_MOUSEMOVE, flags, Pack(point));
    }
    // 0 stands for no control here, so every id the tests add is nonzero.
    UINT HoverId() const {
        const MControl* hover = host.manager.GetHoverControl();
        return hover ? hover->GetControlID() : 0;
    }
    UINT FocusId() const {
        const MControl* focus = host.manager.GetFocusControl();
        return focus ? focus->GetControlID() : 0;
    }
    // Looks only at the manager's top-level list, not inside containers.
    bool InList(UINT id) {
        const std::vector<MControl*>& list = *host.manager.GetControls();
        return std::any_of(list.begin(), list.end(),
                           [id](MControl* control) { return control->GetControlID() == id; });
    }

    ManagerHost host;
    std::vector<UINT> destroyed;
};

// With no controls added, checks what the dispatch returns for each message: 1 for those it
// handles and 0 for those it passes on. A WM_MOUSEWHEEL of 60 is half of the 120 delta of one
// notch, so it yields no scroll step and answers 0.
TEST_F(RoutingTest, DispatchTableResults) {
    struct Case {
        const char* what;
        UINT message;
        WPARAM wParam;
        LPARAM lParam;
        LRESULT expected;
    };
    const Case cases[] = {
        {"WM_CREATE", WM_CREATE, 0, 0, 1},
        {"WM_DESTROY", WM_DESTROY, 0, 0, 1},
        {"WM_SIZE", WM_SIZE, 0, MAKELPARAM(320, 240), 1},
        {"WM_CHAR", WM_CHAR, 'a', 0, 1},
        {"WM_MOUSEHOVER", WM_MOUSEHOVER, 0, 0, 1},
        {"WM_CLOSE", WM_CLOSE, 0, 0, 0},
        {"WM_NCACTIVATE", WM_NCACTIVATE, TRUE, 0, 1},
        {"WM_KEYDOWN", WM_KEYDOWN, 'A', 0, 1},
        {"WM_SYSKEYDOWN", WM_SYSKEYDOWN, 'A', 0, 1},
        {"WM_KEYUP", WM_KEYUP, 'A', 0, 0},
        {"WM_SYSKEYUP", WM_SYSKEYUP, 'A', 0, 0},
        {"WM_TIMER", WM_TIMER, 12345, 0, 0},
        {"WM_COMMAND without a child", WM_COMMAND, 7, 0, 0},
        {"WM_CTLCOLOREDIT without a child", WM_CTLCOLOREDIT, 7, 0, 0},
        {"WM_CTLCOLORSTATIC without a child", WM_CTLCOLORSTATIC, 7, 0, 0},
        {"WM_LBUTTONUP", WM_LBUTTONUP, 0, Pack(kBackground), 1},
        {"WM_RBUTTONDOWN", WM_RBUTTONDOWN, 0, Pack(kBackground), 1},
        {"WM_RBUTTONUP", WM_RBUTTONUP, 0, Pack(kBackground), 1},
        {"WM_LBUTTONDBLCLK", WM_LBUTTONDBLCLK, 0, Pack(kBackground), 1},
        {"WM_MOUSELEAVE", WM_MOUSELEAVE, 0, 0, 1},
        {"WM_MOUSEWHEEL of less than a notch", WM_MOUSEWHEEL, MAKEWPARAM(0, 60), 0, 0},
        {"WM_APP", WM_APP, 0, 0, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Send(c.message, c.wParam, c.lParam), c.expected) << c.what;
    // WM_PAINT is the paint: 1 once painted, 0 when nothing is left to repaint.
    InvalidateRect(host.GetSafeHwnd(), nullptr, FALSE);
    // InvalidateRect leaves an update region, so the first WM_PAINT has something to paint. It
    // also clears the region, so the second finds nothing.
    EXPECT_EQ(Send(WM_PAINT, 0, 0), 1);
    EXPECT_EQ(Send(WM_PAINT, 0, 0), 0);
}

// The child answers any reflected code with message + 7. The result therefore shows both that the
// manager sent the reflected message to the child named by lParam and that it returned the child's
// answer.
TEST_F(RoutingTest, ReflectsChildNotificationsToTheChildAsMessagePlus0x2000) {
    support::ScopedWindow<support::RecordingWindow> child;
    child.handler = [](support::RecordingWindow&, UINT message, WPARAM,
                       LPARAM) -> std::optional<LRESULT> {
        // WM_CTLCOLOREDIT and WM_CTLCOLORSTATIC are above WM_COMMAND, so this test catches all
        // three reflected codes, while the child's own creation messages fall through.
        if (message >= 0x2000 + WM_COMMAND)
            return message + 7;
        return std::nullopt;
    };
    const HWND childWindow =
        child.Create(host.GetSafeHwnd(), L"child", WS_CHILD, 0, CRect(0, 0, 10, 10));
    ASSERT_NE(childWindow, nullptr);
    const LPARAM lParam = reinterpret_cast<LPARAM>(childWindow);
    for (const UINT message : {UINT{WM_COMMAND}, UINT{WM_CTLCOLOREDIT}, UINT{WM_CTLCOLORSTATIC}}) {
        child.messages.clear();
        // For WM_COMMAND (0x111) this expects 0x2111 + 7 = 0x2118.
        EXPECT_EQ(Send(message, 0x1234, lParam), message + 0x2000 + 7) << message;
        ASSERT_EQ(child.Count(message + 0x2000), 1u) << message;
        const auto reflected = std::find_if(
            child.messages.begin(), child.messages.end(),
            [&](const support::RecordedMessage& m) { return m.message == message + 0x2000; });
        EXPECT_EQ(reflected->wParam, 0x1234u) << message;
        EXPECT_EQ(reflected->lParam, lParam) << message;
    }
}

// Each field starts at 7, so a field still holding 7 was left untouched. Only a positive component
// replaces the system's value. Take the last row: min x -5 and max x -1 are ignored, min y 60 is
// set, and max y 480 goes to both the maximum track size and the maximized size.
TEST_F(RoutingTest, MinMaxInfoTakesOnlyPositiveSizes) {
    struct Case {
        CPoint minSize, maxSize;
        POINT minTrack, maxTrack, maxSize_;
    };
    constexpr LONG u = 7; // what the system had put there
    const Case cases[] = {
        {{0, 0}, {0, 0}, {u, u}, {u, u}, {u, u}},
        {{100, 0}, {0, 300}, {100, u}, {u, 300}, {u, 300}},
        {{0, 50}, {640, 0}, {u, 50}, {640, u}, {640, u}},
        {{-5, 60}, {-1, 480}, {u, 60}, {u, 480}, {u, 480}},
    };
    for (const Case& c : cases) {
        // These setters take effect only when the manager next handles a size query; both routes
        // below must then agree.
        host.manager.SetWindowMixSize(c.minSize.x, c.minSize.y);
        host.manager.SetWindowMaxSize(c.maxSize.x, c.maxSize.y);
        // Both copies start from the same values, so the message route and the direct handler can
        // be compared field by field.
        MINMAXINFO byMessage{{u, u}, {u, u}, {u, u}, {u, u}, {u, u}};
        MINMAXINFO byHandler = byMessage;
        EXPECT_EQ(Send(WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&byMessage)), 1);
        EXPECT_EQ(host.manager.OnGetMinMaxInfo(&byHandler), 1);
        for (const MINMAXINFO* info : {&byMessage, &byHandler}) {
            EXPECT_EQ(info->ptMinTrackSize.x, c.minTrack.x) << ::testing::PrintToString(c.minSize);
            EXPECT_EQ(info->ptMinTrackSize.y, c.minTrack.y) << ::testing::PrintToString(c.minSize);
            EXPECT_EQ(info->ptMaxTrackSize.x, c.maxTrack.x) << ::testing::PrintToString(c.maxSize);
            EXPECT_EQ(info->ptMaxTrackSize.y, c.maxTrack.y) << ::testing::PrintToString(c.maxSize);
            EXPECT_EQ(info->ptMaxSize.x, c.maxSize_.x) << ::testing::PrintToString(c.maxSize);
            EXPECT_EQ(info->ptMaxSize.y, c.maxSize_.y) << ::testing::PrintToString(c.maxSize);
            EXPECT_EQ(info->ptMaxPosition.x, u);
            EXPECT_EQ(info->ptReserved.x, u);
        }
    }
}

// A control that answers nonzero to the window-message hook ends the dispatch. The manager then
// returns 0 and skips its own handling, so no KeyDown reaches the control and the size limits are
// not filled in.
TEST_F(RoutingTest, AControlThatConsumesAMessageEndsTheDispatchWithZero) {
    host.manager.EnableWndDrag(0);
    host.manager.SetWindowMixSize(100, 100);
    RecordingControl* control = Add(1, CRect(0, 0, 320, 240));
    struct Case {
        int consumes;
        UINT message;
        WPARAM wParam;
        LRESULT expected;
        std::size_t keyDowns;
    };
    const Case cases[] = {
        {0, WM_CHAR, 'a', 1, 0},    {1, WM_CHAR, 'a', 0, 0},        {0, WM_KEYDOWN, 'A', 1, 1},
        {1, WM_KEYDOWN, 'A', 0, 0}, {0, WM_GETMINMAXINFO, 0, 1, 0}, {1, WM_GETMINMAXINFO, 0, 0, 0},
    };
    for (const Case& c : cases) {
        control->calls.clear();
        // Used as the result of the control's window-message hook for every message in this case.
        control->answers["WindowMessage"] = c.consumes;
        MINMAXINFO info{};
        const LPARAM lParam = c.message == WM_GETMINMAXINFO ? reinterpret_cast<LPARAM>(&info) : 0;
        EXPECT_EQ(Send(c.message, c.wParam, lParam), c.expected) << c.message << ' ' << c.consumes;
        EXPECT_EQ(control->Count("KeyDown"), c.keyDowns) << c.message << ' ' << c.consumes;
        if (c.message == WM_GETMINMAXINFO) {
            // info starts zeroed, so a consumed query leaves 0, while the manager's own handling
            // writes the 100 set by SetWindowMixSize above.
            EXPECT_EQ(info.ptMinTrackSize.x, c.consumes ? 0 : 100);
        }
    }
}

// Controls later in the list sit on top. Once a control holds the hover, it keeps it for points it
// still covers, even where a later control also covers them.
TEST_F(RoutingTest, HoverGoesToTheLastResponsiveControlUnderThePoint) {
    Add(1, CRect(0, 0, 100, 100));
    Add(2, CRect(50, 50, 150, 150));
    Add(3, CRect(60, 60, 120, 120), 0); // on top, but takes no mouse input
    struct Step {
        CPoint point;
        UINT hover;
    };
    const Step steps[] = {
        {kBackground, 0},
        {{70, 70}, 2}, // 1 and 2 both hold it: the later one wins; 3 does not respond
        {kBackground, 0},
        {{20, 20}, 1},
        {{70, 70}, 1}, // the hover control keeps the point while it holds it
        {{130, 130}, 2},
    };
    for (const Step& step : steps) {
        EXPECT_EQ(MoveTo(step.point), 1);
        EXPECT_EQ(HoverId(), step.hover) << ::testing::PrintToString(step.point);
    }
}

// A press on a control sets the window's capture and the manager's captured flag, and the matching
// release clears both. A press on the background, with drag off, captures nothing and reaches no
// control.
TEST_F(RoutingTest, PressTakesTheCaptureAndReleaseGivesItBack) {
    host.manager.EnableWndDrag(0);
    RecordingControl* control = Add(1, CRect(0, 0, 100, 100));
    struct Step {
        UINT message;
        CPoint point;
        bool captured;
    };
    const Step steps[] = {
        {WM_MOUSEMOVE, {20, 20}, false}, {WM_LBUTTONDOWN, {20, 20}, true},
        {WM_LBUTTONUP, {20, 20}, false}, {WM_RBUTTONDOWN, {20, 20}, true},
        {WM_RBUTTONUP, {20, 20}, false}, {WM_LBUTTONDOWN, kBackground, false},
    };
    for (const Step& step : steps) {
        if (step.message == WM_MOUSEMOVE)
            MoveTo(step.point);
        else
            Send(step.message, 0, Pack(step.point));
        EXPECT_EQ(GetCapture() == host.GetSafeHwnd(), step.captured) << step.message;
        EXPECT_EQ(host.manager.IsCaptured(), step.captured ? 1 : 0) << step.message;
    }
    // Exactly these four button calls, in this order; the final background press must add none.
    const std::vector<ControlCall> expected = {{"LButtonDown", 0, {20, 20}},
                                               {"LButtonUp", 0, {20, 20}},
                                               {"RButtonDown", 0, {20, 20}},
                                               {"RButtonUp", 0, {20, 20}}};
    std::vector<ControlCall> presses;
    for (const ControlCall& call : control->calls) {
        if (call.name.find("Button") != std::string::npos)
            presses.push_back(call);
    }
    EXPECT_EQ(presses, expected);
}

// While the left button is held, the pressed control keeps the hover through moves over another
// control and through WM_MOUSELEAVE, and the other control gets no moves. The release reaches the
// pressed control at the point outside its rectangle.
TEST_F(RoutingTest, HeldPressKeepsTheHoverOverOtherControlsAndAcrossTheLeave) {
    RecordingControl* pressed = Add(1, CRect(0, 0, 100, 100));
    RecordingControl* other = Add(2, CRect(150, 0, 250, 100));
    MoveTo({20, 20});
    ASSERT_EQ(HoverId(), 1u);
    // Pressed on control 1 after the move made it the hover control.
    Send(WM_LBUTTONDOWN, MK_LBUTTON, Pack({20, 20}));
    other->calls.clear();
    MoveTo({200, 50}, MK_LBUTTON);
    EXPECT_EQ(HoverId(), 1u);
    EXPECT_EQ(Send(WM_MOUSELEAVE), 1);
    EXPECT_EQ(HoverId(), 1u);
    EXPECT_EQ(other->Count("MouseMove"), 0u);
    Send(WM_LBUTTONUP, 0, Pack({200, 50}));
    EXPECT_EQ(pressed->Calls("LButtonUp"), (std::vector<ControlCall>{{"LButtonUp", 0, {200, 50}}}));
    // Released outside itself: the control is no longer the hover control.
    EXPECT_EQ(HoverId(), 0u);
    EXPECT_EQ(GetCapture(), nullptr);
}

// On WM_NCACTIVATE with FALSE, a held press must end with an LButtonUp at (-1, -1), and a plain
// hover with a MouseMove there. Either way hover and capture are cleared.
TEST_F(RoutingTest, DeactivationEndsThePressOrTheHoverAtNowhere) {
    struct Case {
        bool pressed;
        ControlCall last;
    };
    const Case cases[] = {
        {true, {"LButtonUp", 0, kNowhere}},
        {false, {"MouseMove", 0, kNowhere}},
    };
    for (const Case& c : cases) {
        RecordingControl* control = Add(c.pressed ? 1 : 2, CRect(0, 0, 100, 100));
        MoveTo({20, 20});
        ASSERT_EQ(HoverId(), control->GetControlID());
        if (c.pressed)
            Send(WM_LBUTTONDOWN, MK_LBUTTON, Pack({20, 20}));
        EXPECT_EQ(Send(WM_NCACTIVATE, FALSE), 1);
        ASSERT_FALSE(control->calls.empty());
        EXPECT_EQ(control->calls.back(), c.last) << c.pressed;
        EXPECT_EQ(HoverId(), 0u);
        EXPECT_EQ(GetCapture(), nullptr);
        EXPECT_EQ(host.manager.IsCaptured(), 0);
        // Removed so that the next case starts with an empty list and a fresh id.
        host.manager.RemoveControl(control);
    }
}

// Only enabled tab stops take the focus, so 1 (no tab stop) and 3 (disabled) are skipped. Tab
// walks 2, 4 and wraps to 2; Shift+Tab walks back. A Tab held with Ctrl, with Alt, or with
// Ctrl+Shift is not consumed and leaves the focus where it was.
TEST_F(RoutingTest, TabAndShiftTabWalkTheFocusAndWrap) {
    Add(1, CRect(0, 0, 20, 20)); // no tab stop
    Add(2, CRect(30, 0, 50, 20))->SetTabStop(1);
    RecordingControl* disabled = Add(3, CRect(60, 0, 80, 20));
    disabled->SetTabStop(1);
    disabled->SetEnabled(0);
    Add(4, CRect(90, 0, 110, 20))->SetTabStop(1);
    struct Step {
        std::vector<BYTE> modifiers;
        UINT message;
        int consumed;
        UINT focus;
    };
    const Step steps[] = {
        {{}, WM_KEYDOWN, 1, 2},           {{}, WM_KEYDOWN, 1, 4},
        {{}, WM_KEYDOWN, 1, 2},         // wraps to the first
        {{VK_SHIFT}, WM_KEYDOWN, 1, 4}, // backwards, wrapping to the last
        {{VK_SHIFT}, WM_KEYDOWN, 1, 2},   {{VK_CONTROL}, WM_KEYDOWN, 0, 2},
        {{VK_MENU}, WM_SYSKEYDOWN, 0, 2}, {{VK_CONTROL, VK_SHIFT}, WM_KEYDOWN, 0, 2},
    };
    ASSERT_EQ(HoverId(), 0u);
    for (const Step& step : steps) {
        // Scoped to one step, so each step's modifiers are restored before the next.
        const HeldModifiers held(step.modifiers);
        // Fields in order: window, message, VK_TAB as wParam, then zero lParam and time and an
        // empty point.
        MSG message{host.GetSafeHwnd(), step.message, VK_TAB, 0, 0, {}};
        EXPECT_EQ(host.manager.PreTranslateMessage(&message), step.consumed);
        EXPECT_EQ(FocusId(), step.focus);
    }
    // The first Tab, with neither hover nor focus, gave the window a hover control.
    EXPECT_EQ(HoverId(), 1u);
}

// Each whole 120 of delta gives one Scroll call: direction 0 for positive and 1 for negative. Any
// remainder is dropped, so -130 gives one step and -119 gives none. With no step, the result is 0.
TEST_F(RoutingTest, WheelTurnsWholeNotchesIntoScrollSteps) {
    RecordingControl* control = Add(1, CRect(0, 0, 320, 240));
    control->answers["Scroll"] = 1;
    struct Case {
        short delta;
        std::vector<UINT> directions;
        LRESULT result;
    };
    const Case cases[] = {
        {120, {0}, 1}, {-240, {1, 1}, 1},   {60, {}, 0},
        {-119, {}, 0}, {360, {0, 0, 0}, 1}, {-130, {1}, 1},
    };
    // The wheel message carries screen coordinates, while the control is expected to get the
    // client point (50, 60).
    POINT screen{50, 60};
    ClientToScreen(host.GetSafeHwnd(), &screen);
    for (const Case& c : cases) {
        control->calls.clear();
        EXPECT_EQ(Send(WM_MOUSEWHEEL, MAKEWPARAM(0, c.delta), MAKELPARAM(screen.x, screen.y)),
                  c.result)
            << c.delta;
        std::vector<ControlCall> expected;
        for (UINT direction : c.directions)
            expected.push_back({"Scroll", direction, {50, 60}});
        EXPECT_EQ(control->Calls("Scroll"), expected) << c.delta;
    }
}

// A press on the background enters the system's move loop, which only a real
// button-up ends: the input comes from another thread while this one runs it.
// GetCursorPos does not follow this input under Wine (it still reports the
// press point afterwards), so the mouse's move is the one sent.
TEST_F(RoutingTest, BackgroundPressMovesTheWindowWithTheMouseOnlyWithDragOn) {
    // Runs with drag on, then off. With drag on, the window must move by exactly the mouse's
    // offset and keep its size; with drag off, it must not move.
    const CPoint kMouseMove(30, 20);
    for (const int drag : {1, 0}) {
        host.manager.EnableWndDrag(drag);
        CRect before;
        GetWindowRect(host.GetSafeHwnd(), &before);
        // Puts the cursor over the background, and the short pump lets the position take effect
        // before it is read as the start.
        SetCursorPos(before.left + kBackground.x, before.top + kBackground.y);
        PumpUntil([] { return false; }, 100ms);
        POINT start;
        GetCursorPos(&start);
        SendMouse(MOUSEEVENTF_LEFTDOWN);
        std::atomic<bool> done = false;
        // Captures start and done by reference; both outlive the thread, which is joined before
        // the loop iteration ends.
        std::jthread mover([&] {
            Sleep(300);
            SendMouseTo(start.x + kMouseMove.x, start.y + kMouseMove.y);
            Sleep(200);
            SendMouse(MOUSEEVENTF_LEFTUP);
            Sleep(200);
            done = true;
        });
        // Pumping here also runs the window's messages, including the press that the system's move
        // loop takes over, until the thread has sent the release.
        ASSERT_TRUE(PumpUntil([&] { return done.load(); })) << drag;
        mover.join();
        PumpUntil([] { return false; }, 100ms);
        CRect after;
        GetWindowRect(host.GetSafeHwnd(), &after);
        const CPoint expected = drag ? kMouseMove : CPoint(0, 0);
        EXPECT_EQ(CPoint(after.left - before.left, after.top - before.top), expected) << drag;
        EXPECT_EQ(after.Width(), before.Width());
        // Puts the window back at `kWindow` so the next iteration and later tests start from the
        // same place.
        MoveWindow(host.GetSafeHwnd(), kWindow.left, kWindow.top, kWindow.Width(), kWindow.Height(),
                   FALSE);
    }
}

// The drag takes over the move that starts it: the control does not see that
// move. A jitter of two pixels or less is still the control's.
TEST_F(RoutingTest, OleDragStartsOnlyBeyondTwoPixelsFromThePress) {
    // With drag-and-drop on and the button held, moves within two pixels of the press on each axis
    // still reach the control. The first move beyond that on either axis is taken by the drag and
    // not seen.
    RecordingControl* control = Add(1, CRect(0, 0, 200, 200));
    control->SetDragDrop(1);
    const CPoint press(100, 100);
    struct Case {
        std::vector<CPoint> moves; // offsets from the press, all with the button down
        std::size_t movesSeen;     // by the control
    };
    // In the creeping case, (1, 0) and (2, 1) stay within two pixels and are seen; (3, 1) is three
    // away on x, so the control sees 2 moves.
    const Case cases[] = {
        {{{1, 0}}, 1},  {{{0, -1}, {1, 1}, {-1, 0}}, 3}, {{{2, -2}}, 1}, {{{3, 0}}, 0},
        {{{0, -3}}, 0}, {{{1, 0}, {2, 1}, {3, 1}}, 2}, // creeping away still starts it
        {{{-4, 5}}, 0},
    };
    for (const Case& c : cases) {
        MoveTo(press);
        ASSERT_EQ(HoverId(), 1u);
        Send(WM_LBUTTONDOWN, MK_LBUTTON, Pack(press));
        control->calls.clear();
        for (const CPoint offset : c.moves)
            MoveTo({press.x + offset.x, press.y + offset.y}, MK_LBUTTON);
        EXPECT_EQ(control->Count("MouseMove"), c.movesSeen) << ::testing::PrintToString(c.moves);
        Send(WM_LBUTTONUP, 0, Pack(press));
    }
    // A move that does not report the button held drags nothing.
    MoveTo(press);
    Send(WM_LBUTTONDOWN, MK_LBUTTON, Pack(press));
    control->calls.clear();
    // Five pixels away but without MK_LBUTTON, so the move must reach the control as an ordinary
    // move.
    MoveTo({press.x + 5, press.y});
    EXPECT_EQ(control->Count("MouseMove"), 1u);
    Send(WM_LBUTTONUP, 0, Pack(press));
}

// Runs an action from inside its own press handler.
class SelfHarmingControl : public RecordingControl {
public:
    using RecordingControl::RecordingControl;
    // Records the press through the base, then runs the action while the manager's dispatch is
    // still on the stack. The action must be set first: calling an empty std::function throws.
    int OnControlLButtonDown(UINT flags, CPoint point) override {
        RecordingControl::OnControlLButtonDown(flags, point);
        action(this);
        return 1;
    }

    static constexpr UINT kId = 5;
    // Set by each test case before the press.
    std::function<void(SelfHarmingControl*)> action;
};

// Each action removes or destroys the pressing control from inside its own handler. The control
// must stay alive until the dispatch returns, then be destroyed, and leave no hover, focus or
// capture behind. Control 6 is a bystander for the clearing actions.
TEST_F(RoutingTest, AControlRemovedOrItsWindowDestroyedInItsOwnHandlerGoesAfterTheDispatch) {
    struct Case {
        const char* what;
        std::function<void(ManagerHost&, SelfHarmingControl*)> action;
    };
    const Case cases[] = {
        {"RemoveControl(this)",
         [](ManagerHost& h, SelfHarmingControl* self) {
             h.manager.RemoveControl(self);
         }},
        {"ClearControls",
         [](ManagerHost& h, SelfHarmingControl*) {
             h.manager.ClearControls();
         }},
        {"ClearAllControls",
         [](ManagerHost& h, SelfHarmingControl*) {
             h.manager.ClearAllControls();
         }},
        {"DestroyWindow",
         [](ManagerHost& h, SelfHarmingControl*) {
             h.DestroyWindow();
         }},
    };
    for (const Case& c : cases) {
        // Only the DestroyWindow case leaves no window, so this recreates the host before any case
        // that follows it.
        if (!host.GetSafeHwnd()) {
            ASSERT_NE(host.CreateHost(kWindow, true, WS_EX_TOPMOST), nullptr);
        }
        host.manager.EnableWndDrag(0);
        destroyed.clear();
        auto* control = Add<SelfHarmingControl>(SelfHarmingControl::kId, CRect(0, 0, 100, 100));
        Add(6, CRect(150, 0, 250, 100));
        std::vector<UINT> goneDuringHandler;
        control->action = [&](SelfHarmingControl* self) {
            c.action(host, self);
            // A snapshot of the ids destroyed so far, taken while still inside the handler.
            goneDuringHandler = destroyed;
        };
        MoveTo({20, 20});
        ASSERT_EQ(HoverId(), SelfHarmingControl::kId) << c.what;
        // Through the window procedure, as the system delivers it.
        ::SendMessageW(host.GetSafeHwnd(), WM_LBUTTONDOWN, MK_LBUTTON, Pack({20, 20}));
        // The snapshot taken in the handler must not hold the control's id; the list after the
        // dispatch must.
        EXPECT_TRUE(std::find(goneDuringHandler.begin(), goneDuringHandler.end(),
                              SelfHarmingControl::kId) == goneDuringHandler.end())
            << c.what;
        // Deleted once the dispatch ended, and nothing refers to it.
        EXPECT_TRUE(std::find(destroyed.begin(), destroyed.end(), SelfHarmingControl::kId) !=
                    destroyed.end())
            << c.what;
        EXPECT_FALSE(InList(SelfHarmingControl::kId)) << c.what;
        EXPECT_EQ(HoverId(), 0u) << c.what;
        EXPECT_EQ(FocusId(), 0u) << c.what;
        EXPECT_EQ(host.manager.IsCaptured(), 0) << c.what;
        EXPECT_EQ(GetCapture(), nullptr) << c.what;
        // Empties the manager so that the next case starts from no controls.
        host.manager.ClearAllControls();
    }
}

// The same for a sub-control that asks its container to let it go: the press
// reaches it through the container, which keeps routing after the handler.
TEST_F(RoutingTest, ASubControlRemovedThroughItsContainerInItsOwnHandlerGoesAfterTheDispatch) {
    // The press reaches control 5 through container 1. After the handler asks the container to
    // drop it, the container must keep handling the press, and the drops must happen only after
    // the dispatch. The grandchild lies away from the press point, so the press stops at control
    // 5.
    constexpr UINT kContainer = 1, kGrandchild = 7, kSibling = 8;
    struct Case {
        const char* what;
        std::function<void(RecordingControl& container, SelfHarmingControl* self)> action;
        std::vector<UINT> gone; // in order, once the dispatch ended
    };
    const Case cases[] = {
        {"container.RemoveControl(this)",
         [](RecordingControl& container, SelfHarmingControl* self) {
             container.RemoveControl(self);
         },
         {SelfHarmingControl::kId, kGrandchild}},
        {"container.RemoveAllControl",
         [](RecordingControl& container, SelfHarmingControl*) { container.RemoveAllControl(); },
         {SelfHarmingControl::kId, kGrandchild, kSibling}},
    };
    host.manager.EnableWndDrag(0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        destroyed.clear();
        RecordingControl* container = Add(kContainer, CRect(0, 0, 200, 200));
        auto* self = container->Adopt(std::make_unique<SelfHarmingControl>(
            container, SelfHarmingControl::kId, CRect(0, 0, 100, 100)));
        // Copies the container's hook, so this control's destruction is recorded in the fixture's
        // `destroyed` list.
        self->onDestroy = container->onDestroy;
        self->AddChild(kGrandchild, CRect(60, 60, 90, 90)); // away from the press
        container->AddChild(kSibling, CRect(120, 0, 180, 100));
        // Left empty unless the handler runs, so the check below also fails if the press never
        // reached the control.
        std::optional<std::vector<UINT>> goneDuringHandler;
        self->action = [&](SelfHarmingControl* me) {
            c.action(*container, me);
            goneDuringHandler = destroyed;
        };
        MoveTo({20, 20});
        ASSERT_EQ(HoverId(), kContainer);
        ::SendMessageW(host.GetSafeHwnd(), WM_LBUTTONDOWN, MK_LBUTTON, Pack({20, 20}));
        // Set and empty: the handler ran, and nothing had been destroyed yet.
        EXPECT_EQ(goneDuringHandler, std::vector<UINT>{});
        EXPECT_EQ(destroyed, c.gone);
        // The container keeps the press; nothing refers to what it let go.
        EXPECT_EQ(container->GetControl(SelfHarmingControl::kId), nullptr);
        EXPECT_EQ(container->m_hover, nullptr);
        EXPECT_EQ(HoverId(), kContainer);
        EXPECT_EQ(FocusId(), 0u);
        ::SendMessageW(host.GetSafeHwnd(), WM_LBUTTONUP, 0, Pack({20, 20}));
        EXPECT_EQ(container->Count("LButtonUp"), 1u);
        host.manager.ClearAllControls();
    }
}

// The press falls on child 11, which takes the focus. Removing its parent must free the capture,
// the hover and the focus.
TEST_F(RoutingTest, RemovingThePressedControlReleasesTheCaptureAndEveryReference) {
    RecordingControl* pressed = Add(1, CRect(0, 0, 100, 100));
    RecordingControl* child = pressed->AddChild(11, CRect(10, 10, 50, 50));
    MoveTo({20, 20});
    Send(WM_LBUTTONDOWN, MK_LBUTTON, Pack({20, 20}));
    ASSERT_EQ(GetCapture(), host.GetSafeHwnd());
    // The focus goes to the innermost control under the press, not to the top-level one.
    ASSERT_EQ(host.manager.GetFocusControl(), child);
    host.manager.RemoveControl(pressed);
    EXPECT_EQ(GetCapture(), nullptr);
    EXPECT_EQ(host.manager.IsCaptured(), 0);
    EXPECT_EQ(HoverId(), 0u);
    EXPECT_EQ(FocusId(), 0u);
    // The press is over too: a later move finds a hover control again.
    Add(2, CRect(0, 0, 100, 100));
    // A held press would keep the hover from changing, so a new hover here shows the press ended
    // with the removal.
    MoveTo({30, 30});
    EXPECT_EQ(HoverId(), 2u);
}

// A show records its key unless the key is 0. A hide is obeyed when its key is the recorded one,
// and also when its key is 0, as these steps show. A hide with any other key is refused, and the
// bubble stays visible.
TEST_F(RoutingTest, ShowAirBladderHidesOnlyForTheKeyOfTheLastShow) {
    EXPECT_EQ(host.manager.ShowAirBladder(1, 1), 0); // no bubble yet
    POINT anchor{200, 200};
    ASSERT_EQ(host.manager.SetAirBladderMsg(L"tip", anchor, Veneer::AIRBLADDER_TYPE_KEEP,
                                            Veneer::AIRBLADDER_MODE_BELOW),
              1);
    const HWND bubble = FindWindowW(nullptr, L"AirBladder Window");
    ASSERT_NE(bubble, nullptr);
    EXPECT_EQ(GetWindow(bubble, GW_OWNER), host.GetSafeHwnd());
    struct Step {
        int show, key;
        bool obeyed, visible;
    };
    // Row by row: show 5 records 5; hide 7 is refused; hide 5 hides; show 0 shows but records
    // nothing; hide 7 is refused; hide 0 hides; show 9 records 9; hide 5 is refused; hide 9 hides.
    const Step steps[] = {
        {1, 5, true, true},  {0, 7, false, true}, {0, 5, true, false}, {1, 0, true, true},
        {0, 7, false, true}, // key 0 recorded nothing: 5 still rules
        {0, 0, true, false}, {1, 9, true, true},  {0, 5, false, true}, {0, 9, true, false},
    };
    for (const Step& step : steps) {
        const bool wasVisible = IsWindowVisible(bubble) != FALSE;
        const int result = host.manager.ShowAirBladder(step.show, step.key);
        // wasVisible is read before the call, so the result can be checked against the state the
        // call found.
        EXPECT_EQ(IsWindowVisible(bubble) != FALSE, step.visible) << step.show << ' ' << step.key;
        // ShowWindow answers whether the window was visible; a refused hide answers 0.
        EXPECT_EQ(result != 0, step.obeyed && wasVisible) << step.show << ' ' << step.key;
    }
}

// Each setter answers 1 when it accepts a value and 0 when the value is out of range. Then
// CreateShadow must make a window of class ShadowWnd owned by the host.
TEST_F(RoutingTest, ShadowSettersReachTheShadowWithItsRanges) {
    struct Case {
        const char* what;
        std::function<int(Veneer::PaintManager&)> call;
        int expected;
    };
    // Where tested, 35 and -35 are accepted and 36 and -36 refused; darkness accepts up to 255 and
    // refuses 256.
    const Case cases[] = {
        {"SetSize(35)", [](auto& m) { return m.SetSize(35); }, 1},
        {"SetSize(-36)", [](auto& m) { return m.SetSize(-36); }, 0},
        {"SetSharpness(36)", [](auto& m) { return m.SetSharpness(36); }, 0},
        {"SetDarkness(255)", [](auto& m) { return m.SetDarkness(255); }, 1},
        {"SetDarkness(256)", [](auto& m) { return m.SetDarkness(256); }, 0},
        {"SetPosition(5, 36)", [](auto& m) { return m.SetPosition(5, 36); }, 0},
        {"SetPosition(-35, 35)", [](auto& m) { return m.SetPosition(-35, 35); }, 1},
        {"SetShadowColor", [](auto& m) { return m.SetShadowColor(0x123456); }, 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.call(host.manager), c.expected) << c.what;
    // CreateShadow makes the shadow window, owned by the dialog.
    host.manager.CreateShadow(1, false);
    // Found by class name alone. Only this test creates a shadow, so the first window found is
    // taken to be this one.
    const HWND shadow = FindWindowW(L"ShadowWnd", nullptr);
    ASSERT_NE(shadow, nullptr);
    EXPECT_EQ(GetWindow(shadow, GW_OWNER), host.GetSafeHwnd());
}

} // namespace
