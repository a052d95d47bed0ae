/*
 * Tests Veneer's MDialog: how ShowModal ends, which virtual hook each window message reaches, what
 * the painter and the default procedure get, the window's style and layering, layout on resize,
 * where messages and bubbles go, focus, control creation, and when controls and GDI+ objects are
 * released. TestDialog writes each hook call into one journal, and DefaultProbe (its previous
 * window procedure) and PainterProbe add their own entries for one watched message. Most tests
 * send a message or call a method, then compare the journal or the window's state. GDI+ starts
 * before any test, DialogTest::SetUp sets the Manager instance before each one, and the death test
 * shuts GDI+ down only in its own process. The button test is placed last, as its comment asks.
 */
#include <veneer/CRect.h>
#include <veneer/MButton.h>
#include <veneer/MControl.h>
#include <veneer/MDialog.h>
#include <veneer/MObject.h>
#include <veneer/Manager.h>
#include "support/GdiplusEnvironment.h"
#include "support/ImportHook.h"
#include "support/RecordingControl.h"
#include "support/VeneerPrinters.h"
#include "support/Wait.h"
#include "support/WindowOwner.h"

#include <gtest/gtest.h>

#include <windows.h>
#include <objidl.h>
#include <gdiplus.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

using support::RecordingControl;
using support::ScopedWindow;
using Veneer::CPoint;
using Veneer::CRect;
using Veneer::CString;
using Veneer::Manager;
using Veneer::MControl;
using Veneer::MDialog;
using Veneer::MObject;
using Veneer::MWindow;

namespace {

// Started during static initialisation, so GDI+ is running before the first test; Shutdown is
// called only in DeleteDialogAfterGdiplusEnded, which ends its process with _Exit.
auto* const g_gdiplus =
    static_cast<support::GdiplusEnvironment*>(support::StartGdiplusForAllTests());

// 400 x 300, topmost and away from where tests running at the same time put
// their windows. A popup has no frame: its client area starts at the corner.
const CRect kWindow(1250, 120, 1650, 420);
// The expected client rectangle in client coordinates: 400 x 300 from the origin, the same size as
// kWindow because a popup has no frame.
const CRect kClient(0, 0, 400, 300);
// Not one of the system's messages: only the painter and the default procedure see it.
constexpr UINT kProbe = WM_APP + 5;
// What the test's default procedure answers to kProbe.
constexpr LRESULT kDefaultAnswer = 0x5A5A;
// Id of the timer RunModal sets; it fires once after 5000 ms.
constexpr UINT_PTR kGiveUpTimer = 4242;
// The title FindBubble matches to tell the bubble window from the thread's other windows.
constexpr wchar_t kBubbleTitle[] = L"AirBladder Window";

// Puts a space before each value, so "OnSize" + Args({0, 640, 480}) gives "OnSize 0 640 480"; an
// empty list gives an empty string.
std::string Args(std::initializer_list<long long> values) {
    std::string text;
    for (const long long value : values)
        text += ' ' + std::to_string(value);
    return text;
}

// Writes the keys and then the signed point, so Args(MK_SHIFT, {-5, 7}) gives " 4 -5 7", the form
// the mouse hooks log.
std::string Args(UINT keys, CPoint point) {
    return Args({keys, point.x, point.y});
}

// Declared here because TestDialog's constructor names it, while its body needs TestDialog
// complete for the dynamic_cast.
LRESULT CALLBACK DefaultProbe(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// Reports whether the painter was offered a message, and takes nothing.
class PainterProbe : public MControl {
public:
    // Keeps references to the dialog's journal and watched field, so a change to watched between
    // cases takes effect without adding the probe again; the dialog must outlive the probe.
    PainterProbe(MObject* parent, std::vector<std::string>& journal, const UINT& watched)
        : MControl(parent, 999, CRect(), 0, 1, 0), m_journal(journal), m_watched(watched) {}

    void DrawControl(HDC&, CRect) override {}
    // Writes "painter" only when the message equals watched at the time of the call, and answers 0
    // to every message.
    LRESULT OnWindowMessage(UINT message, WPARAM, LPARAM) override {
        if (message == m_watched)
            m_journal.push_back("painter");
        return 0;
    }

private:
    std::vector<std::string>& m_journal;
    // A reference, so the probe reads the dialog's current value and not the one it had when the
    // probe was added.
    const UINT& m_watched;
};

// A dialog that writes every hook the dispatcher calls into one journal, in
// order. The painter's and the default procedure's turns are written for the
// watched message only, so that messages sent on the way stay out.
class TestDialog : public MDialog {
public:
    // Messages the dialog passes on go to DefaultProbe, which lets a test see when the default
    // procedure ran and tell its answer to kProbe apart.
    TestDialog() { m_prev_proc = DefaultProbe; }

    using MDialog::m_alpha;
    using MDialog::m_client_rect;
    using MDialog::m_color_key;
    using MDialog::m_msg_offset;
    using MDialog::m_paint_manager;

    // Creates a top-level window with no parent at kWindow; without WS_VISIBLE it stays hidden.
    // Returns null when creation fails.
    HWND CreateHidden(DWORD style = WS_POPUP, DWORD exStyle = WS_EX_TOPMOST) {
        return Create(nullptr, L"Dialog", style, exStyle, kWindow);
    }
    // Shows the window without activating it, so the test does not take focus; tests of update
    // regions need a visible window.
    HWND CreateShown() {
        const HWND window = CreateHidden();
        if (window)
            ::ShowWindow(window, SW_SHOWNOACTIVATE);
        return window;
    }
    // Adds the painter probe; the painter owns it.
    void ProbePainter() { m_paint_manager.AddControl(new PainterProbe(this, journal, watched)); }
    void Log(std::string entry) { journal.push_back(std::move(entry)); }

    // Records the client rectangle before running makeControls, so a test can add controls at the
    // point where the dialog builds its UI.
    void InitUI(CRect client) override {
        initUI.push_back(client);
        if (makeControls)
            makeControls(*this);
    }
    void UISize(CRect client) override { uiSize.push_back(client); }
    // Recorded only: the window keeps its state.
    BOOL ShowWindow(int command) override {
        shown.push_back(command);
        return TRUE;
    }
    // Whatever messageAnswer holds is returned, which is what OnBaseMessage hands back in
    // ControlEventsAndUpdatesGoThroughTheDialog.
    LRESULT OnMessage(UINT id, UINT event, WPARAM value, LPARAM extra) override {
        Log("OnMessage" + Args({id, event, static_cast<long long>(value), extra}));
        if (onMessage)
            onMessage(id, event);
        return messageAnswer;
    }
    // With closeAnswer set, the base is skipped and nothing is posted; with it unset, the base
    // runs, which posts WM_CLOSE with the code and extra value, as
    // DefaultProcedureGetsOnlyWhatThePainterLeaves shows.
    LRESULT OnUserCloseWindow(WPARAM code, LPARAM extra) override {
        Log("OnUserCloseWindow" + Args({static_cast<long long>(code), extra}));
        return closeAnswer ? *closeAnswer : MDialog::OnUserCloseWindow(code, extra);
    }
    // Logs the CREATESTRUCTW address so a test can check the same pointer arrived, then lets the
    // base do its own creation work.
    BOOL OnCreate(CREATESTRUCTW* create) override {
        Log("OnCreate" + Args({reinterpret_cast<LPARAM>(create)}));
        return MDialog::OnCreate(create);
    }
    // The base runs after the log; ResizeAppliesTheAlphaOrElseTheColourKey relies on it to set the
    // layered attributes, and the resize test on it to update m_client_rect and call UISize.
    BOOL OnSize(UINT type, int width, int height) override {
        Log("OnSize" + Args({type, width, height}));
        return MDialog::OnSize(type, width, height);
    }
    // Like the other mouse hooks below, logs and answers FALSE; in the painter test the press
    // still reaches the painter after this hook.
    BOOL OnMouseMove(UINT keys, CPoint point) override {
        Log("OnMouseMove" + Args(keys, point));
        return FALSE;
    }
    BOOL OnMouseLeave(UINT keys, LPARAM lParam) override {
        Log("OnMouseLeave" + Args({keys, lParam}));
        return FALSE;
    }
    BOOL OnMouseHover(UINT keys, LPARAM lParam) override {
        Log("OnMouseHover" + Args({keys, lParam}));
        return FALSE;
    }
    BOOL OnMouseWheel(UINT keys, short delta, CPoint point) override {
        Log("OnMouseWheel" + Args({keys, delta, point.x, point.y}));
        return FALSE;
    }
    BOOL OnLButtonDown(UINT keys, CPoint point) override {
        Log("OnLButtonDown" + Args(keys, point));
        return FALSE;
    }
    BOOL OnLButtonUp(UINT keys, CPoint point) override {
        Log("OnLButtonUp" + Args(keys, point));
        return FALSE;
    }
    BOOL OnLButtonDblClk(UINT keys, CPoint point) override {
        Log("OnLButtonDblClk" + Args(keys, point));
        return FALSE;
    }
    BOOL OnRButtonDown(UINT keys, CPoint point) override {
        Log("OnRButtonDown" + Args(keys, point));
        return FALSE;
    }
    BOOL OnRButtonUp(UINT keys, CPoint point) override {
        Log("OnRButtonUp" + Args(keys, point));
        return FALSE;
    }
    BOOL OnRButtonDblClk(UINT keys, CPoint point) override {
        Log("OnRButtonDblClk" + Args(keys, point));
        return FALSE;
    }
    BOOL OnKeyDown(UINT vk, UINT repeat, UINT flags) override {
        Log("OnKeyDown" + Args({vk, repeat, flags}));
        return FALSE;
    }
    // Logs a 0 for the keys so the entry has the same form as the mouse hooks; the dispatch test
    // expects no entry for WM_NCHITTEST.
    BOOL OnNcHitTest(CPoint point) override {
        Log("OnNcHitTest" + Args(0, point));
        return FALSE;
    }
    BOOL OnNcActivate(int active) override {
        Log("OnNcActivate" + Args({active}));
        return FALSE;
    }
    // Logs the WINDOWPOS address, which the dispatch test compares with the structure it sent.
    BOOL OnWindowPosChanging(WINDOWPOS* position) override {
        Log("OnWindowPosChanging" + Args({reinterpret_cast<LPARAM>(position)}));
        return TRUE;
    }
    BOOL OnWindowPosChanged(WINDOWPOS* position) override {
        Log("OnWindowPosChanged" + Args({reinterpret_cast<LPARAM>(position)}));
        return TRUE;
    }
    BOOL OnPaint() override {
        Log("OnPaint");
        return FALSE;
    }
    void OnTimer(UINT id) override { Log("OnTimer" + Args({id})); }
    BOOL OnNcPaint() override {
        Log("OnNcPaint");
        return FALSE;
    }
    // Answers closeHookAnswer; the painter test sets it to FALSE to show that the window is closed
    // all the same.
    BOOL OnClose() override {
        Log("OnClose");
        return closeHookAnswer;
    }
    BOOL OnDestroy() override {
        Log("OnDestroy");
        return FALSE;
    }
    BOOL PostNcDestroy() override {
        Log("PostNcDestroy");
        return FALSE;
    }

    // Hook, painter and default-procedure entries in the order they were written; tests clear it
    // before each case.
    std::vector<std::string> journal;
    // The message for which PainterProbe and DefaultProbe write entries; other messages sent on
    // the way are left out.
    UINT watched = 0;
    std::vector<CRect> initUI;
    std::vector<CRect> uiSize;
    std::vector<int> shown;
    // Runs inside InitUI when it is set, so controls are made during window creation.
    std::function<void(TestDialog&)> makeControls;
    std::function<void(UINT id, UINT event)> onMessage;
    LRESULT messageAnswer = 0;
    // Empty means OnUserCloseWindow falls back to the base behaviour.
    std::optional<LRESULT> closeAnswer;
    BOOL closeHookAnswer = TRUE;
};

// Reads the pointer kept in GWLP_USERDATA as an MWindow; while it is null, for example early in
// creation, no entry is written. kProbe gets kDefaultAnswer instead of DefWindowProcW's answer so
// a test can tell the default procedure answered it.
LRESULT CALLBACK DefaultProbe(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* dialog = dynamic_cast<TestDialog*>(
        reinterpret_cast<MWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA)));
    if (dialog && message == dialog->watched)
        dialog->Log("default");
    if (message == kProbe)
        return kDefaultAnswer;
    return DefWindowProcW(window, message, wParam, lParam);
}

// A modal loop that never ends would hang the test program: the window goes
// after a while, and ShowModal then answers 0.
void CALLBACK GiveUp(HWND window, UINT, UINT_PTR, DWORD) {
    // Destroying the window also ends the modal loop running for it.
    DestroyWindow(window);
}

// The window must already exist, as the timer is set on it; a dialog that ends sooner takes the
// timer with its window.
UINT RunModal(MDialog& dialog) {
    ::SetTimer(dialog.GetSafeHwnd(), kGiveUpTimer, 5000, GiveUp);
    return dialog.ShowModal(SW_SHOWNOACTIVATE);
}

// A close request that went to the thread's queue because there was no window.
bool ThreadCloseRequestQueued() {
    // The window handle -1 makes PeekMessageW look only at messages posted to the thread with no
    // window; PM_REMOVE keeps a found request from carrying over into the next case.
    MSG message;
    return PeekMessageW(&message, reinterpret_cast<HWND>(-1), MDialog::kCloseRequest,
                        MDialog::kCloseRequest, PM_REMOVE) != FALSE;
}

// Dispatches everything pending, such as paints from showing or resizing, so that a following
// ValidateRect starts from an empty update region.
void Pump() {
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
}

// Client coordinates, without erasing; an empty rectangle when nothing is invalid.
CRect UpdateRect(HWND window) {
    CRect update;
    GetUpdateRect(window, &update, FALSE);
    return update;
}

// Answers FALSE on the first window whose title matches, which stops the enumeration; titles
// longer than the buffer are cut and do not match.
BOOL CALLBACK FindBubble(HWND window, LPARAM found) {
    wchar_t title[64] = {};
    GetWindowTextW(window, title, static_cast<int>(std::size(title)));
    if (std::wstring(title) != kBubbleTitle)
        return TRUE;
    *reinterpret_cast<HWND*>(found) = window;
    return FALSE;
}

// The bubble window of this thread, if there is one.
HWND ThreadBubble() {
    HWND found = nullptr;
    EnumThreadWindows(GetCurrentThreadId(), FindBubble, reinterpret_cast<LPARAM>(&found));
    return found;
}

class DialogTest : public ::testing::Test {
protected:
    // Each test runs after the instance is set to the test program's own module.
    void SetUp() override { Manager::SetInstance(GetModuleHandleW(nullptr)); }
};

// One way of ending a dialog: the member function to call and the code ShowModal must then return.
struct EndCase {
    const char* name;
    void (MDialog::*close)();
    UINT code;
};

// The expected codes match the system's IDOK, IDCANCEL, IDYES and IDNO; DoClose ends with the same
// 2 as DoCancel.
const EndCase kEndCodes[] = {
    {"DoOK", &MDialog::DoOK, 1},       {"DoCancel", &MDialog::DoCancel, 2},
    {"DoClose", &MDialog::DoClose, 2}, {"DoYes", &MDialog::DoYes, 6},
    {"DoNo", &MDialog::DoNo, 7},
};

// Each way of ending is tried twice: once before the modal loop starts, so the code must be kept
// until ShowModal, and once from another thread while the loop runs. If the wait never sees the
// window visible, nothing is asked and GiveUp ends the loop with 0, which fails the check instead
// of hanging.
TEST_F(DialogTest, EndCodeBecomesTheResultOfShowModal) {
    for (const EndCase& test : kEndCodes) {
        for (const bool fromOtherThread : {false, true}) {
            SCOPED_TRACE(std::string(test.name) + (fromOtherThread ? " from another thread" : ""));
            ScopedWindow<TestDialog> dialog;
            ASSERT_NE(dialog.CreateHidden(), nullptr);
            std::thread other;
            if (fromOtherThread) {
                // Asks while the modal loop runs: the loop shows the window first.
                other = std::thread([&dialog, &test] {
                    if (support::WaitUntil([&] { return dialog.IsWindowVisible() != FALSE; }))
                        (dialog.*test.close)();
                });
            } else {
                (dialog.*test.close)();
            }
            EXPECT_EQ(RunModal(dialog), test.code);
            if (other.joinable())
                other.join();
            // ShowModal leaves no window behind in either case.
            EXPECT_EQ(dialog.GetSafeHwnd(), nullptr);
        }
    }
}

// A post to a null window would go to the thread's queue, which ThreadCloseRequestQueued checks;
// each case covers a dialog that never had a window and one whose window was destroyed.
TEST_F(DialogTest, EndCodeWithoutWindowPostsNothing) {
    for (const EndCase& test : kEndCodes) {
        SCOPED_TRACE(test.name);
        TestDialog never;
        (never.*test.close)();
        EXPECT_FALSE(ThreadCloseRequestQueued());

        // Once the window is gone the dialog has none either.
        TestDialog ended;
        ASSERT_NE(ended.CreateHidden(), nullptr);
        ended.DestroyWindow();
        (ended.*test.close)();
        EXPECT_FALSE(ThreadCloseRequestQueued());
    }
}

// Each message is sent directly, so its hook's entry comes first in the journal; the journal is
// cleared per case. Sending WM_CREATE or WM_DESTROY by hand calls the hook and does not create or
// destroy anything.
TEST_F(DialogTest, EachDispatchedMessageReachesItsHookFirst) {
    ScopedWindow<TestDialog> dialog;
    ASSERT_NE(dialog.CreateHidden(), nullptr);
    // A press that no control takes would start the system's move loop.
    dialog.EnableWndDrag(0);
    // Zeroed: only its address is compared.
    CREATESTRUCTW create{};
    // The system's flags for a client area that neither moved nor changed size:
    // the default procedure then sends no WM_SIZE or WM_MOVE for it.
    constexpr UINT kClientKept = 0x0800 | 0x1000;
    // Every flag says nothing changes, so sending this structure by hand moves, sizes and reorders
    // nothing.
    WINDOWPOS position{dialog.GetSafeHwnd(),
                       nullptr,
                       0,
                       0,
                       0,
                       0,
                       SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE | kClientKept};
    const auto address = [](const void* pointer) {
        return reinterpret_cast<LPARAM>(pointer);
    };
    struct Case {
        UINT message;
        WPARAM wParam;
        LPARAM lParam;
        std::vector<std::string> hooks;
    };
    const Case cases[] = {
        {WM_CREATE, 0, address(&create), {"OnCreate" + Args({address(&create)})}},
        {WM_DESTROY, 0, 0, {"OnDestroy"}},
        {WM_SIZE, SIZE_RESTORED, MAKELPARAM(640, 480), {"OnSize 0 640 480"}},
        {WM_PAINT, 0, 0, {"OnPaint"}},
        {WM_WINDOWPOSCHANGING,
         0,
         address(&position),
         {"OnWindowPosChanging" + Args({address(&position)})}},
        {WM_WINDOWPOSCHANGED,
         0,
         address(&position),
         {"OnWindowPosChanged" + Args({address(&position)})}},
        {WM_NCACTIVATE, TRUE, 0, {"OnNcActivate 1"}},
        {WM_TIMER, 77, 0, {"OnTimer 77"}},
        // Mouse points are signed.
        {WM_MOUSEMOVE, MK_SHIFT, MAKELPARAM(-5, 7), {"OnMouseMove" + Args(MK_SHIFT, {-5, 7})}},
        {WM_LBUTTONDOWN,
         MK_LBUTTON,
         MAKELPARAM(12, -3),
         {"OnLButtonDown" + Args(MK_LBUTTON, {12, -3})}},
        {WM_LBUTTONUP, 0, MAKELPARAM(-12, 3), {"OnLButtonUp" + Args(0, {-12, 3})}},
        {WM_LBUTTONDBLCLK,
         MK_LBUTTON,
         MAKELPARAM(1, 2),
         {"OnLButtonDblClk" + Args(MK_LBUTTON, {1, 2})}},
        {WM_RBUTTONDOWN,
         MK_RBUTTON,
         MAKELPARAM(-1, -2),
         {"OnRButtonDown" + Args(MK_RBUTTON, {-1, -2})}},
        {WM_RBUTTONUP, 0, MAKELPARAM(30000, -30000), {"OnRButtonUp" + Args(0, {30000, -30000})}},
        {WM_RBUTTONDBLCLK,
         MK_RBUTTON,
         MAKELPARAM(7, 8),
         {"OnRButtonDblClk" + Args(MK_RBUTTON, {7, 8})}},
        {WM_MOUSEHOVER,
         MK_CONTROL,
         MAKELPARAM(3, 4),
         {"OnMouseHover" + Args({MK_CONTROL, MAKELPARAM(3, 4)})}},
        {WM_MOUSELEAVE, 0, 0, {"OnMouseLeave 0 0"}},
        // Hooks that only a derived dialog's own dispatch calls.
        {WM_MOUSEWHEEL, MAKEWPARAM(0, WHEEL_DELTA), MAKELPARAM(1300, 200), {}},
        {WM_KEYDOWN, VK_SPACE, 1, {}},
        {WM_NCHITTEST, 0, MAKELPARAM(1300, 200), {}},
        {WM_NCPAINT, 1, 0, {}},
    };
    // The checks compare the whole journal, so a hook called twice or out of order fails the case.
    for (const Case& test : cases) {
        SCOPED_TRACE("message " + std::to_string(test.message));
        dialog.journal.clear();
        dialog.SendMessageW(test.message, test.wParam, test.lParam);
        EXPECT_EQ(dialog.journal, test.hooks);
    }
}

// The probe is added after creation and closeAnswer is 42 so the close request posts nothing.
// Traced results: WM_ERASEBKGND answers 1 with no entries; a press reaches its hook and the
// painter, which answers 1, and not the default procedure; kProbe and the timer pass the painter
// to the default procedure, which answers kDefaultAnswer and 0.
TEST_F(DialogTest, DefaultProcedureGetsOnlyWhatThePainterLeaves) {
    ScopedWindow<TestDialog> dialog;
    const HWND window = dialog.CreateHidden();
    ASSERT_NE(window, nullptr);
    dialog.EnableWndDrag(0);
    dialog.ProbePainter();
    dialog.closeAnswer = 42;
    struct Case {
        const char* what;
        UINT message;
        WPARAM wParam;
        LPARAM lParam;
        LRESULT result;
        std::vector<std::string> journal;
    };
    const Case cases[] = {
        {"the painter draws every pixel", WM_ERASEBKGND, 0, 0, 1, {}},
        {"the painter takes a press",
         WM_LBUTTONDOWN,
         0,
         MAKELPARAM(5, 6),
         1,
         {"OnLButtonDown 0 5 6", "painter"}},
        {"the painter leaves a message it does not know",
         kProbe,
         0,
         0,
         kDefaultAnswer,
         {"painter", "default"}},
        {"the painter leaves a timer it does not own",
         WM_TIMER,
         77,
         0,
         0,
         {"OnTimer 77", "painter", "default"}},
        {"a close request answers what OnUserCloseWindow answers",
         MDialog::kCloseRequest,
         6,
         9,
         42,
         {"OnUserCloseWindow 6 9"}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.what);
        // Set before clearing the journal so the probes write entries for this case's message
        // only.
        dialog.watched = test.message;
        dialog.journal.clear();
        EXPECT_EQ(dialog.SendMessageW(test.message, test.wParam, test.lParam), test.result);
        EXPECT_EQ(dialog.journal, test.journal);
    }
    // The override kept the window open.
    MSG close;
    // OnUserCloseWindow answered 42 without the base, so no WM_CLOSE is waiting.
    EXPECT_FALSE(PeekMessageW(&close, window, WM_CLOSE, WM_CLOSE, PM_REMOVE));

    // The dialog's own answer posts WM_CLOSE with the code and the extra value.
    dialog.closeAnswer.reset();
    // PM_REMOVE takes the posted WM_CLOSE off the queue, so it never closes the window later in
    // the test.
    EXPECT_EQ(dialog.SendMessageW(MDialog::kCloseRequest, 6, 9), 1);
    ASSERT_TRUE(PeekMessageW(&close, window, WM_CLOSE, WM_CLOSE, PM_REMOVE));
    EXPECT_EQ(close.wParam, 6u);
    EXPECT_EQ(close.lParam, 9);

    // A hook's answer never reaches the system: OnClose answering 0 stops nothing.
    dialog.closeHookAnswer = FALSE;
    // The default procedure destroys a window on WM_CLOSE, so more entries follow the first three;
    // only those three are compared.
    dialog.watched = WM_CLOSE;
    dialog.journal.clear();
    dialog.SendMessageW(WM_CLOSE, 0, 0);
    ASSERT_GE(dialog.journal.size(), 3u);
    EXPECT_EQ(std::vector(dialog.journal.begin(), dialog.journal.begin() + 3),
              (std::vector<std::string>{"OnClose", "painter", "default"}));
    EXPECT_FALSE(IsWindow(window));
}

// Each requested style is created hidden and the style read back is compared in full with the
// expected value.
TEST_F(DialogTest, CreationMakesTheWindowBorderless) {
    struct Case {
        DWORD requested;
        DWORD style;
    };
    const Case cases[] = {
        {WS_POPUP, 0x86000008},
        {WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME, 0x86080008},
        {WS_POPUP | WS_BORDER | WS_MINIMIZEBOX | WS_MAXIMIZEBOX, 0x86030008},
        // The system gives an overlapped window a caption and clips its siblings.
        {WS_OVERLAPPEDWINDOW, 0x060B0008},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE("requested style " + std::to_string(test.requested));
        ScopedWindow<TestDialog> dialog;
        ASSERT_NE(dialog.CreateHidden(test.requested), nullptr);
        EXPECT_EQ(dialog.GetStyle(), test.style);
    }
}

// ShowWindow here only records, so the normal dialog is still not zoomed when OnMaximize runs and
// asks for SW_MAXIMIZE; the dialog created zoomed gets SW_RESTORE instead.
TEST_F(DialogTest, MinimiseAndMaximiseGoThroughTheVirtualShowWindow) {
    ScopedWindow<TestDialog> normal;
    ASSERT_NE(normal.CreateHidden(), nullptr);
    normal.OnMinimize();
    normal.OnMaximize();
    EXPECT_EQ(normal.shown, (std::vector<int>{SW_MINIMIZE, SW_MAXIMIZE}));

    ScopedWindow<TestDialog> maximised;
    ASSERT_NE(maximised.CreateHidden(WS_POPUP | WS_MAXIMIZE), nullptr);
    ASSERT_TRUE(IsZoomed(maximised.GetSafeHwnd()));
    maximised.OnMaximize();
    EXPECT_EQ(maximised.shown, std::vector<int>{SW_RESTORE});
}

// The key and alpha are set before creation and applied by a WM_SIZE sent by hand. Traced cases:
// key 0xFFFFFF with alpha 255 leaves the window unlayered; another key with 255 uses the colour
// key; an alpha under 255 uses the alpha and ignores the key; 0x1180 applies 0x80.
TEST_F(DialogTest, ResizeAppliesTheAlphaOrElseTheColourKey) {
    struct Case {
        COLORREF key;
        DWORD alpha;
        bool layered;
        DWORD flags;
        BYTE appliedAlpha;
        COLORREF appliedKey;
    };
    const Case cases[] = {
        {0xFFFFFF, 255, false, 0, 0, 0},
        {0x00FF00, 255, true, LWA_COLORKEY, 0, 0x00FF00},
        {0xFFFFFF, 128, true, LWA_ALPHA, 128, 0},
        {0x00FF00, 128, true, LWA_ALPHA, 128, 0},
        // Only the low byte is an alpha.
        {0xFFFFFF, 0x1180, true, LWA_ALPHA, 0x80, 0},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE("key " + std::to_string(test.key) + ", alpha " + std::to_string(test.alpha));
        ScopedWindow<TestDialog> dialog;
        dialog.m_color_key = test.key;
        dialog.m_alpha = test.alpha;
        const DWORD exStyle = WS_EX_TOPMOST | WS_EX_TOOLWINDOW;
        const HWND window = dialog.CreateHidden(WS_POPUP, exStyle);
        ASSERT_NE(window, nullptr);
        dialog.SendMessageW(WM_SIZE, SIZE_RESTORED, MAKELPARAM(kWindow.Width(), kWindow.Height()));
        // The existing extended styles, WS_EX_TOOLWINDOW included, must be kept and only
        // WS_EX_LAYERED added.
        EXPECT_EQ(dialog.GetExStyle(), exStyle | (test.layered ? WS_EX_LAYERED : 0));
        if (!test.layered)
            continue;
        COLORREF key = 0;
        BYTE alpha = 0;
        DWORD flags = 0;
        ASSERT_TRUE(GetLayeredWindowAttributes(window, &key, &alpha, &flags));
        EXPECT_EQ(flags, test.flags);
        if (flags & LWA_ALPHA) {
            EXPECT_EQ(alpha, test.appliedAlpha);
        }
        if (flags & LWA_COLORKEY) {
            EXPECT_EQ(key, test.appliedKey);
        }
    }
}

// SetWindowPos already sends its own WM_SIZE, so the update region and uiSize are cleared after it
// and only the hand-sent WM_SIZE is measured. m_client_rect and the update region follow every
// size, while UISize runs only when both sides exceed one pixel: 1 x 40 gives no call, 2 x 2 gives
// one.
TEST_F(DialogTest, ResizeLaysOutOnlyMoreThanOnePixelButAlwaysInvalidates) {
    ScopedWindow<TestDialog> dialog;
    const HWND window = dialog.CreateShown();
    ASSERT_NE(window, nullptr);
    struct Case {
        LONG width;
        LONG height;
        bool laidOut;
    };
    const Case cases[] = {
        {1, 1, false}, {1, 40, false}, {40, 1, false}, {2, 2, true}, {400, 300, true},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(std::to_string(test.width) + " x " + std::to_string(test.height));
        ::SetWindowPos(window, nullptr, kWindow.left, kWindow.top, test.width, test.height,
                       SWP_NOZORDER | SWP_NOACTIVATE);
        const CRect client(0, 0, test.width, test.height);
        CRect actual;
        ::GetClientRect(window, &actual);
        // A frameless popup's client area equals its window size; the expectations below depend on
        // it.
        ASSERT_EQ(actual, client);
        Pump();
        ValidateRect(window, nullptr);
        dialog.uiSize.clear();
        dialog.SendMessageW(WM_SIZE, SIZE_RESTORED, MAKELPARAM(test.width, test.height));
        EXPECT_EQ(dialog.m_client_rect, client);
        EXPECT_EQ(dialog.uiSize, test.laidOut ? std::vector{client} : std::vector<CRect>{});
        EXPECT_EQ(UpdateRect(window), client);
    }
}

// With no area of its own the box is 200 wide and centred, 100 to 300 in a 400-wide client, and 58
// high from 240 with offset 0; offset -50 moves it to 190..248 and offset 7 to 247..305, which the
// client clips to 300. A zero-width area counts as none.
TEST_F(DialogTest, MessageWithoutAreaGoesToTheBottomCentre) {
    ScopedWindow<TestDialog> dialog;
    const HWND window = dialog.CreateShown();
    ASSERT_NE(window, nullptr);
    struct Case {
        int offset;
        CRect given;
        CRect box;
    };
    const Case cases[] = {
        {0, CRect(), CRect(100, 240, 300, 298)},
        {-50, CRect(), CRect(100, 190, 300, 248)},
        {7, CRect(30, 50, 30, 90), CRect(100, 247, 300, 305)},
        // An area of its own is kept as it is.
        {-50, CRect(10, 20, 110, 80), CRect(10, 20, 110, 80)},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE("offset " + std::to_string(test.offset));
        dialog.m_msg_offset = test.offset;
        Pump();
        ValidateRect(window, nullptr);
        dialog.SetMessage(CString(L" "), test.given, Veneer::MSG_LEVEL_INFO);
        // The painter invalidates exactly the box it will draw; the client area clips it.
        RECT box;
        IntersectRect(&box, &test.box, &kClient);
        EXPECT_EQ(UpdateRect(window), CRect(box));
    }
}

// The control spans 10..31 across and ends at 40, so the anchor's y is 40 in each case; placement
// 1 gives (10 + 31) / 2 = 20, 2 gives the right edge 31, and 0, 3 and 0xFFFFFFFF give the left
// edge. The window's corner is added because the client area starts there; a null control gives
// (0, 0).
TEST_F(DialogTest, BubbleAnchorLiesUnderTheControlOnTheScreen) {
    ScopedWindow<TestDialog> dialog;
    ASSERT_NE(dialog.CreateHidden(), nullptr);
    MControl* control = dialog.CreateControl(L"MPicture", 9, CRect(10, 5, 31, 40), L"", 1, 1);
    ASSERT_NE(control, nullptr);
    const std::pair<UINT, CPoint> cases[] = {
        {0, {10, 40}}, {1, {20, 40}}, {2, {31, 40}}, {3, {10, 40}}, {0xFFFFFFFF, {10, 40}},
    };
    for (const auto& [placement, client] : cases) {
        SCOPED_TRACE("placement " + std::to_string(placement));
        EXPECT_EQ(CPoint(dialog.GetAirBladderPoint(control, placement)),
                  CPoint(kWindow.left + client.x, kWindow.top + client.y));
    }
    EXPECT_EQ(CPoint(dialog.GetAirBladderPoint(nullptr, 1)), CPoint(0, 0));
}

// A zero x or y is refused with FALSE and no bubble window; only with both non-zero is the bubble
// made and shown.
TEST_F(DialogTest, BubbleNeedsBothAnchorCoordinates) {
    ScopedWindow<TestDialog> dialog;
    ASSERT_NE(dialog.CreateShown(), nullptr);
    for (const POINT anchor : {POINT{0, 300}, POINT{1300, 0}, POINT{0, 0}}) {
        EXPECT_EQ(dialog.SetAirBladderMsg(L"Hint", anchor, Veneer::AIRBLADDER_TYPE_KEEP), FALSE);
        EXPECT_EQ(ThreadBubble(), nullptr);
    }
    EXPECT_EQ(dialog.SetAirBladderMsg(L"Hint", POINT{1300, 300}, Veneer::AIRBLADDER_TYPE_KEEP),
              TRUE);
    const HWND bubble = ThreadBubble();
    ASSERT_NE(bubble, nullptr);
    EXPECT_TRUE(IsWindowVisible(bubble));
}

// No window is needed: focus is tracked by the painter. Focusing the focused control again, or
// clearing focus twice, calls SetControlFocus on nobody; a change first takes focus from the old
// control and then gives it to the new one.
TEST_F(DialogTest, FocusMovesOnlyOnAChange) {
    TestDialog dialog;
    std::vector<support::JournalEntry> journal;
    auto* first = new RecordingControl(&dialog, 1, CRect(0, 0, 10, 10));
    auto* second = new RecordingControl(&dialog, 2, CRect(10, 0, 20, 10));
    for (RecordingControl* control : {first, second}) {
        control->journal = &journal;
        dialog.m_paint_manager.AddControl(control);
    }
    struct Step {
        MControl* target;
        // (control id, focus) of every SetControlFocus, in order.
        std::vector<std::pair<UINT, UINT>> calls;
    };
    const Step steps[] = {
        {first, {{1, 1}}},   {first, {}},   {second, {{1, 0}, {2, 1}}},
        {nullptr, {{2, 0}}}, {nullptr, {}},
    };
    for (std::size_t index = 0; index < std::size(steps); ++index) {
        SCOPED_TRACE("step " + std::to_string(index));
        journal.clear();
        dialog.SetFocusControl(steps[index].target);
        std::vector<std::pair<UINT, UINT>> calls;
        for (const support::JournalEntry& entry : journal) {
            if (entry.call.name == "SetControlFocus")
                calls.emplace_back(entry.id, entry.call.flags);
        }
        EXPECT_EQ(calls, steps[index].calls);
        EXPECT_EQ(dialog.m_paint_manager.GetFocusControl(), steps[index].target);
    }
}

// Controls and areas come back by id from GetControl, but only controls are in GetControls' list;
// an unknown class name gives null.
TEST_F(DialogTest, ControlsComeFromThePaintersFactoryWithTheDialogAsParent) {
    ScopedWindow<TestDialog> dialog;
    ASSERT_NE(dialog.CreateHidden(), nullptr);
    MControl* text = dialog.CreateControl(L"MText", 3, CRect(0, 0, 80, 20), L"Label", 1, 1);
    MControl* area = dialog.CreateArea(L"CArea", 4, CRect(0, 0, 400, 300), nullptr, 1, 1);
    ASSERT_NE(text, nullptr);
    ASSERT_NE(area, nullptr);
    // The painter's own list, not a copy; areas are kept apart.
    EXPECT_EQ(dialog.GetControls(), dialog.m_paint_manager.GetControls());
    EXPECT_EQ(*dialog.GetControls(), std::vector{text});
    EXPECT_EQ(dialog.GetControl(3), text);
    EXPECT_EQ(dialog.GetControl(4), area);
    EXPECT_EQ(text->GetParantObject(), static_cast<MObject*>(&dialog));
    EXPECT_EQ(area->GetParantObject(), static_cast<MObject*>(&dialog));
    EXPECT_EQ(dialog.CreateControl(L"NoSuchControl", 5, CRect(0, 0, 9, 9), L"", 1, 1), nullptr);
}

// The calls go through an MObject reference, as a control would make them: OnBaseMessage hands its
// arguments to OnMessage and returns its answer, and OnControlUpdate calls SetUpdate once on the
// control and invalidates exactly the given rectangle.
TEST_F(DialogTest, ControlEventsAndUpdatesGoThroughTheDialog) {
    ScopedWindow<TestDialog> dialog;
    const HWND window = dialog.CreateShown();
    ASSERT_NE(window, nullptr);
    MObject& parent = dialog;
    EXPECT_STREQ(parent.GetClassNameW(), L"MDialog");
    EXPECT_TRUE(parent.IsClass(L"MDialog"));

    dialog.messageAnswer = 33;
    dialog.journal.clear();
    EXPECT_EQ(parent.OnBaseMessage(5, 2, 7, 9), 33);
    EXPECT_EQ(dialog.journal, std::vector<std::string>{"OnMessage 5 2 7 9"});

    auto* control = new RecordingControl(&dialog, 4, CRect(0, 0, 50, 50));
    dialog.m_paint_manager.AddControl(control);
    Pump();
    ValidateRect(window, nullptr);
    control->calls.clear();
    parent.OnControlUpdate(CRect(3, 4, 20, 30), 1, control);
    EXPECT_EQ(control->Count("SetUpdate"), 1u);
    EXPECT_EQ(UpdateRect(window), CRect(3, 4, 20, 30));
}

// InitUI runs once during creation with the full client area, and the painter is bound to the
// window and the dialog. Destroying the window destroys the control, unbinds the painter, empties
// the control list and calls PostNcDestroy once.
TEST_F(DialogTest, WindowLifeInitialisesAndReleasesThePainter) {
    ScopedWindow<TestDialog> dialog;
    std::vector<UINT> destroyed;
    dialog.makeControls = [&destroyed](TestDialog& self) {
        auto* control = new RecordingControl(&self, 1, CRect(0, 0, 10, 10));
        control->onDestroy = [&destroyed](UINT id) {
            destroyed.push_back(id);
        };
        self.m_paint_manager.AddControl(control);
    };
    const HWND window = dialog.CreateHidden();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(dialog.initUI, std::vector{kClient});
    EXPECT_EQ(dialog.m_client_rect, kClient);
    EXPECT_EQ(dialog.m_paint_manager.GetPaintWnd(), window);
    EXPECT_EQ(dialog.m_paint_manager.GetMDialog(), static_cast<MWindow*>(&dialog));

    dialog.journal.clear();
    dialog.DestroyWindow();
    EXPECT_EQ(destroyed, std::vector<UINT>{1});
    EXPECT_EQ(dialog.m_paint_manager.GetPaintWnd(), nullptr);
    EXPECT_TRUE(dialog.GetControls()->empty());
    EXPECT_EQ(std::count(dialog.journal.begin(), dialog.journal.end(), "PostNcDestroy"), 1);
}

// Refuses its window at WM_CREATE, so CreateWindowExW fails.
class RefusedDialog : public TestDialog {
public:
    // Answering -1 to WM_CREATE makes CreateWindowExW fail and return null.
    LRESULT OnWindowMessage(UINT message, WPARAM wParam, LPARAM lParam) override {
        return message == WM_CREATE ? -1 : TestDialog::OnWindowMessage(message, wParam, lParam);
    }
};

// InitUI still ran, with an empty rectangle, and destroyed stays empty until the dialog object is
// deleted; the ids are sorted so the check does not depend on which of the control and the area
// goes first.
TEST_F(DialogTest, ControlsOfADialogWithoutWindowGoWithTheDialog) {
    std::vector<UINT> destroyed;
    auto dialog = std::make_unique<RefusedDialog>();
    dialog->makeControls = [&destroyed](TestDialog& self) {
        auto* control = new RecordingControl(&self, 1, CRect(0, 0, 10, 10));
        auto* area = new RecordingControl(&self, 2, CRect(0, 0, 400, 300));
        for (RecordingControl* made : {control, area})
            made->onDestroy = [&destroyed](UINT id) {
                destroyed.push_back(id);
            };
        self.m_paint_manager.AddControl(control);
        self.m_paint_manager.AddArea(area);
    };
    EXPECT_EQ(dialog->CreateHidden(), nullptr);
    // InitUI ran all the same, and its controls outlive the failed window.
    EXPECT_EQ(dialog->initUI, std::vector{CRect()});
    EXPECT_TRUE(destroyed.empty());

    dialog.reset();
    std::sort(destroyed.begin(), destroyed.end());
    EXPECT_EQ(destroyed, (std::vector<UINT>{1, 2}));
}

// Every GDI+ release that Veneer.dll may import; during the deletion below
// each is recorded instead of run.
constexpr std::array kGdiplusReleases = {
    "GdipFree",
    "GdipDisposeImage",
    "GdipDeleteFontFamily",
    "GdipDeletePrivateFontCollection",
    "GdipDeleteStringFormat",
    "GdipDeleteFont",
    "GdipDeleteBrush",
    "GdipDeletePen",
    "GdipDeleteGraphics",
    "GdipDeletePath",
    "GdipDisposeImageAttributes",
    "GdipDeleteMatrix",
    "GdipDeleteRegion",
};
// The ones the painter's caches certainly use.
constexpr std::array kRequiredHooks = {"GdipFree", "GdipDisposeImage", "GdipDeleteFontFamily"};
// Filled by RecordRelease while the dialog is deleted; its size becomes the exit code of the death
// test's process.
std::vector<std::string> g_lateReleases;

using GdiplusRelease = Gdiplus::GpStatus(WINAPI*)(void*);

// One instance per index, so each hook knows which name to record; it answers Ok and releases
// nothing.
template <std::size_t Index> Gdiplus::GpStatus WINAPI RecordRelease(void*) {
    g_lateReleases.emplace_back(kGdiplusReleases[Index]);
    return Gdiplus::Ok;
}

// The fold expression adds the hooks in index order, so hooks[i] belongs to kGdiplusReleases[i],
// which the install check relies on.
template <std::size_t... Index>
std::vector<std::unique_ptr<support::ImportHook>> HookReleases(std::index_sequence<Index...>) {
    std::vector<std::unique_ptr<support::ImportHook>> hooks;
    GdiplusRelease original = nullptr;
    (hooks.push_back(std::make_unique<support::ImportHook>("gdiplus.dll", kGdiplusReleases[Index],
                                                           &RecordRelease<Index>, original)),
     ...);
    return hooks;
}

// _Exit skips destructors and atexit handlers, so nothing more runs after a failure; the codes 101
// to 103 tell which step failed and are non-zero, so the death test fails.
[[noreturn]] void Fail(int code, const char* why) {
    std::fprintf(stderr, "%s\n", why);
    std::fflush(stderr);
    std::_Exit(code);
}

// A program's last steps: its dialog's window ends, GDI+ is shut down, then the
// dialog object is deleted. Ends the process with the number of GDI+ releases
// the deletion tried, each named on the error output.
[[noreturn]] void DeleteDialogAfterGdiplusEnded() {
    Manager::SetInstance(GetModuleHandleW(nullptr));
    auto dialog = std::make_unique<TestDialog>();
    // Stays 0 when the button was not made or its icon did not load.
    int withIcon = 0;
    dialog->makeControls = [&withIcon](TestDialog& self) {
        auto* button = static_cast<Veneer::MButton*>(
            self.CreateControl(L"MButton", 1, CRect(10, 10, 110, 40), L"OK", 1, 1));
        if (button)
            withIcon = button->SetIconImage(L"img_tip_bk.png", 1);
        self.CreateControl(L"MText", 2, CRect(10, 50, 200, 70), L"Text", 1, 1);
    };
    if (!dialog->CreateShown() || !withIcon)
        Fail(101, "no window, or no button icon");
    // Every kind of GDI+ object the painter keeps for the window.
    Veneer::PaintManager& painter = dialog->m_paint_manager;
    // Each load and add must succeed so that the painter holds images and fonts before the window
    // ends; otherwise the process ends with 102.
    if (!dialog->LoadBKImage(CString(L"img_tip_bk.png")) ||
        !painter.AddImgResInfo(L"img_tip_bk.png", 1) || !painter.AddTempFont(L"Embedded", 106u) ||
        !painter.FindTempFont(L"Arial"))
        Fail(102, "the painter holds less than expected");
    // The shadow, bubble and message give the painter more objects to keep, and UpdateWindow with
    // Pump paints the window once with all of them.
    dialog->SetShadowImage(L"shadow_frame.png", CRect(4, 4, 4, 4));
    dialog->SetAirBladderMsg(L"Hint", POINT{1300, 200}, Veneer::AIRBLADDER_TYPE_KEEP);
    dialog->SetMessage(CString(L"Message"), CRect(), Veneer::MSG_LEVEL_INFO);
    UpdateWindow(dialog->GetSafeHwnd());
    Pump();

    // The window is destroyed while GDI+ still runs, and the hooks are installed only after
    // Shutdown, so releases made when the window ends run for real and only those made by deleting
    // the dialog are recorded.
    dialog->DestroyWindow();
    g_gdiplus->Shutdown();
    {
        const auto hooks = HookReleases(std::make_index_sequence<kGdiplusReleases.size()>());
        for (std::size_t index = 0; index < kGdiplusReleases.size(); ++index) {
            // A required hook that did not install would let its release run unrecorded and give a
            // false 0, so the process ends with 103 and the function's name instead.
            if (!hooks[index]->Installed() &&
                std::find(kRequiredHooks.begin(), kRequiredHooks.end(),
                          std::string_view(kGdiplusReleases[index])) != kRequiredHooks.end())
                Fail(103, kGdiplusReleases[index]);
        }
        // Deleted inside the block, while the hooks are still held.
        dialog.reset();
    }
    for (const std::string& name : g_lateReleases)
        std::fprintf(stderr, "%s after GDI+ ended\n", name.c_str());
    std::fflush(stderr);
    // The code is 0 only when deleting the dialog tried no GDI+ release.
    std::_Exit(static_cast<int>(g_lateReleases.size()));
}

TEST_F(DialogTest, DeletingTheDialogAfterItsWindowNeedsNoGdiplus) {
    // The death test runs in its own process, so the GDI+ shutdown and the hooks stay out of the
    // other tests; the empty pattern accepts any error output.
    EXPECT_EXIT(DeleteDialogAfterGdiplusEnded(), ::testing::ExitedWithCode(0), "");
}

// Last: it needs the finished button's input.
TEST_F(DialogTest, ButtonHandlerClosesTheDialogWithItsEndCode) {
    // The button's id, reported to OnMessage with events 1 and then 2; event 2 ends the dialog
    // with DoOK.
    constexpr UINT kOk = 21;
    const CPoint centre(70, 40);
    ScopedWindow<TestDialog> dialog;
    std::vector<std::pair<UINT, UINT>> events;
    dialog.makeControls = [](TestDialog& self) {
        // A press that misses the button must not start the system's move loop.
        self.EnableWndDrag(0);
        self.CreateControl(L"MButton", kOk, CRect(20, 20, 120, 60), L"OK", 1, 1);
    };
    dialog.onMessage = [&](UINT id, UINT event) {
        events.emplace_back(id, event);
        if (id == kOk && event == 2)
            dialog.DoOK();
    };
    ASSERT_NE(dialog.CreateHidden(), nullptr);
    ASSERT_NE(dialog.GetControl(kOk), nullptr);
    // The painter tracks the mouse only while the real cursor is over the window.
    SetCursorPos(kWindow.left + centre.x, kWindow.top + centre.y);
    const LPARAM at = MAKELPARAM(centre.x, centre.y);
    // Posted before ShowModal starts, so the modal loop dispatches them in order once it runs.
    dialog.PostMessageW(WM_MOUSEMOVE, 0, at);
    dialog.PostMessageW(WM_LBUTTONDOWN, MK_LBUTTON, at);
    dialog.PostMessageW(WM_LBUTTONUP, 0, at);
    // 1 is DoOK's code; if the click is not taken as the button's, GiveUp ends the loop after five
    // seconds and ShowModal answers 0.
    EXPECT_EQ(RunModal(dialog), 1u);
    EXPECT_EQ(events, (std::vector<std::pair<UINT, UINT>>{{kOk, 1}, {kOk, 2}}));
}

} // namespace
