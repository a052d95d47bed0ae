/*
 * Tests the window wrapper MWindow through the support library's RecordingWindow, which records
 * the messages its object hears, its OnInitDialog calls and the handles it saw destroyed. The
 * tests follow a window's messages from creation to destruction and check Create's return values
 * and defaults. They also cover class registration, superclassing of system classes, windows left
 * without an object, the modal loop, the neutral results of wrappers when there is no window,
 * style changes, icons and centring. Window classes are registered and created under
 * Manager::m_hInstance, which the fixture resets before each test. MObject::IsClass is checked at
 * the end.
 */
#include <veneer/CRect.h>
#include <veneer/CString.h>
#include <veneer/Handles.h>
#include <veneer/MObject.h>
#include <veneer/MWindow.h>
#include <veneer/Manager.h>
#include "support/MessageSequence.h"
#include "support/RecordingWindow.h"
#include "support/VeneerPrinters.h"
#include "support/WindowOwner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

using support::ExpectedMessage;
using support::RecordingWindow;
using support::ScopedWindow;
using Veneer::CPoint;
using Veneer::CRect;
using Veneer::CSize;
using Veneer::CString;
using Veneer::Manager;
using Veneer::MObject;
using Veneer::MWindow;

namespace {

// A message of the application's own range, so that no system message can be mistaken for the
// probe.
constexpr UINT kProbe = WM_APP + 1;

class VeneerWindow : public testing::Test {
protected:
    // Registration and creation use this instance, and the icon test switches it to another
    // module, so every test starts again from the executable's own.
    void SetUp() override { Manager::SetInstance(GetModuleHandleW(nullptr)); }
};

TEST_F(VeneerWindow, RoutesEveryMessageFromCreationToDestruction) {
    // What reaches a hidden window in its life, and whether its object hears it.
    const std::pair<ExpectedMessage, bool> lifetime[] = {
        // Before WM_NCCREATE there is no object to tell.
        {{WM_GETMINMAXINFO, support::kSent}, false},
        {{WM_NCCREATE, support::kSent}, true},
        // No client area to keep yet; size and position follow on the first show.
        {{WM_NCCALCSIZE, support::kSent | support::kWParam, FALSE}, true},
        {{WM_CREATE, support::kSent}, true},
        // The test's own: one posted first, one sent while it waits in the queue.
        {{kProbe, support::kSent | support::kWParam, 2}, true},
        {{kProbe, support::kPosted | support::kWParam, 1}, true},
        {{WM_DESTROY, support::kSent}, true},
        // The object is detached before the window's last message.
        {{WM_NCDESTROY, support::kSent}, false},
    };
    std::vector<ExpectedMessage> sent;
    std::vector<ExpectedMessage> heard;
    // The thread hook sees every message together with its sent or posted flag. The object hears
    // only the messages marked to reach it, without those flags.
    for (const auto& [message, reachesObject] : lifetime) {
        sent.push_back(message);
        // A window procedure cannot tell sent from posted.
        if (reachesObject)
            heard.push_back({message.message, message.checks & ~(support::kSent | support::kPosted),
                             message.wParam});
    }

    support::ThreadMessageLog log;
    // The hook must be in place before Create, or the first messages would be missed.
    ASSERT_TRUE(log.Hooked());
    ScopedWindow<RecordingWindow> window;
    const HWND handle =
        window.Create(nullptr, L"Routing", WS_OVERLAPPEDWINDOW, 0, CRect(10, 10, 310, 210));
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(window.GetSafeHwnd(), handle);
    // The window's user data holds the MWindow base pointer, which can differ from the derived
    // object's address, so the comparison casts first.
    EXPECT_EQ(GetWindowLongPtrW(handle, GWLP_USERDATA),
              reinterpret_cast<LONG_PTR>(static_cast<MWindow*>(&window)));
    window.PostMessageW(kProbe, 1, 0);
    // The sent message is delivered at once, inside this call, so it comes before the posted one
    // that waits in the queue, matching the order of the table.
    window.SendMessageW(kProbe, 2, 0);
    MSG queued{};
    // Drains only this window's queue, so the posted probe reaches the object before the window is
    // destroyed.
    while (PeekMessageW(&queued, handle, 0, 0, PM_REMOVE))
        DispatchMessageW(&queued);

    EXPECT_TRUE(window.DestroyWindow());
    log.Stop();
    EXPECT_TRUE(support::MatchesSequence(log.For(handle), sent));
    EXPECT_TRUE(support::MatchesSequence(window.messages, heard));
    // Exactly one destruction was recorded, for this handle.
    EXPECT_EQ(window.destroyed, std::vector<HWND>{handle});
    // Detached before it was told.
    EXPECT_EQ(window.handleAtDestroy, nullptr);
    EXPECT_EQ(window.userDataAtDestroy, 0);
    EXPECT_EQ(window.GetSafeHwnd(), nullptr);

    // The object outlives its window and can make another.
    const HWND again = window.Create(nullptr);
    EXPECT_NE(again, nullptr);
    EXPECT_EQ(window.initCalls.size(), 2u);
}

TEST_F(VeneerWindow, CreateReturnsTheLiveWindowAndInitialisesOnce) {
    ScopedWindow<RecordingWindow> window;
    const HWND first = window.Create(nullptr, L"Once", WS_POPUP, 0, CRect(0, 0, 100, 100));
    ASSERT_NE(first, nullptr);
    // While the object has a live window, Create returns that handle and ignores the new title and
    // rectangle.
    EXPECT_EQ(window.Create(nullptr, L"Twice", WS_POPUP, 0, CRect(0, 0, 50, 50)), first);
    EXPECT_EQ(window.Create(nullptr), first);
    // Only the first Create initialised the window.
    EXPECT_EQ(window.initCalls, std::vector<HWND>{first});
    // OnInitDialog comes after the window procedure handled WM_CREATE.
    const auto create =
        std::ranges::find(window.messages, UINT{WM_CREATE}, &support::RecordedMessage::message);
    // WM_CREATE's position among the recorded messages must fall before the count recorded when
    // OnInitDialog ran.
    EXPECT_LT(create - window.messages.begin(),
              static_cast<std::ptrdiff_t>(window.messagesBeforeInit));
}

TEST_F(VeneerWindow, ShortCreateFormsUseTheDefaultTitleStyleAndRectangle) {
    struct Case {
        const char* name;
        std::function<HWND(MWindow&, HWND)> create;
        CRect expected;
    };
    // Without a rectangle the window gets 0,0,800,600.
    const Case cases[] = {
        {"parent only", [](MWindow& w, HWND p) { return w.Create(p); }, {0, 0, 800, 600}},
        {"parent and rectangle",
         [](MWindow& w, HWND p) { return w.Create(p, CRect(5, 6, 305, 206)); },
         {5, 6, 305, 206}},
    };
    ScopedWindow<RecordingWindow> owner;
    ASSERT_NE(owner.Create(nullptr, L"Owner", WS_POPUP, 0, CRect(0, 0, 10, 10)), nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScopedWindow<RecordingWindow> window;
        const HWND handle = c.create(window, owner.GetSafeHwnd());
        ASSERT_NE(handle, nullptr);
        CString title;
        window.GetWindowTextW(title);
        EXPECT_STREQ(title.c_str(), L"MWindow");
        // Only the low 16 bits of the style are compared with the fixed default.
        EXPECT_EQ(window.GetStyle() & 0xFFFF, 0x80Bu);
        EXPECT_EQ(window.GetParentHwnd(), owner.GetSafeHwnd());
        // The given parent becomes the window's owner.
        EXPECT_EQ(GetWindow(handle, GW_OWNER), owner.GetSafeHwnd());
        CRect rect;
        window.GetWindowRect(&rect);
        EXPECT_EQ(rect, c.expected);
    }

    ScopedWindow<RecordingWindow> withMenu;
    const HMENU menu = CreateMenu();
    AppendMenuW(menu, MF_STRING, 100, L"Exit");
    // The menu passed as the last argument becomes the window's menu.
    const HWND handle =
        withMenu.Create(nullptr, L"Menu", WS_OVERLAPPEDWINDOW, 0, CRect(0, 0, 300, 200), menu);
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(GetMenu(handle), menu);
}

TEST_F(VeneerWindow, AFailedCreationStillRunsOnInitDialogWithoutAWindow) {
    ScopedWindow<RecordingWindow> window;
    // Returning -1 from WM_CREATE makes the system refuse the window.
    window.handler = [](RecordingWindow&, UINT message, WPARAM, LPARAM) -> std::optional<LRESULT> {
        if (message == WM_CREATE)
            return -1;
        return std::nullopt;
    };
    EXPECT_EQ(window.Create(nullptr, L"Refused", WS_POPUP, 0, CRect(0, 0, 10, 10)), nullptr);
    // OnInitDialog still runs once, with a null handle.
    EXPECT_EQ(window.initCalls, std::vector<HWND>{nullptr});
    // The refused window was still reported destroyed once, and the object keeps no handle.
    EXPECT_EQ(window.destroyed.size(), 1u);
    EXPECT_EQ(window.GetSafeHwnd(), nullptr);
}

class OnceClassWindow : public RecordingWindow {
public:
    // A class name that no other test uses, so the first registration in this test creates it.
    const wchar_t* GetWindowClassName() override { return L"VeneerTestOnce"; }
};

TEST_F(VeneerWindow, AClassIsRegisteredOnceForAllItsObjects) {
    ScopedWindow<OnceClassWindow> first;
    ScopedWindow<OnceClassWindow> second;
    // The first registration must create the class with the library's procedure, style, arrow
    // cursor and no background brush.
    EXPECT_TRUE(first.RegisterWindowClass());
    WNDCLASSEXW registered{};
    registered.cbSize = sizeof(registered);
    ASSERT_TRUE(GetClassInfoExW(Manager::m_hInstance, L"VeneerTestOnce", &registered));
    EXPECT_EQ(registered.style, static_cast<UINT>(CS_VREDRAW | CS_HREDRAW | CS_DBLCLKS));
    EXPECT_EQ(registered.lpfnWndProc, &MWindow::WndProc);
    EXPECT_EQ(registered.hCursor, LoadCursorW(nullptr, IDC_ARROW));
    EXPECT_EQ(registered.hbrBackground, nullptr);

    // Clears the last error, so the code read afterwards can only come from the second
    // registration.
    SetLastError(0);
    // A class that already exists still counts as registered, while the system reports
    // ERROR_CLASS_ALREADY_EXISTS.
    EXPECT_TRUE(second.RegisterWindowClass());
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CLASS_ALREADY_EXISTS));

    const HWND a = first.Create(nullptr, L"a", WS_POPUP, 0, CRect(0, 0, 10, 10));
    const HWND b = second.Create(nullptr, L"b", WS_POPUP, 0, CRect(0, 0, 10, 10));
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    // Both objects make separate windows of the one shared class.
    EXPECT_NE(a, b);
}

class EditWindow : public RecordingWindow {
public:
    // The system class to superclass defaults to EDIT; a test passes a class name that does not
    // exist.
    explicit EditWindow(const wchar_t* superClass = L"EDIT") : m_super(superClass) {}
    const wchar_t* GetWindowClassName() override { return L"VeneerTestEdit"; }
    const wchar_t* GetSuperClassName() override { return m_super; }

private:
    const wchar_t* m_super;
};

TEST_F(VeneerWindow, ASuperClassedWindowKeepsItsObjectInAPropertyAndTheSystemProcedure) {
    // The second object finds the class registered already and must still learn
    // the procedure of the system class.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        ScopedWindow<EditWindow> edit;
        const HWND handle = edit.Create(nullptr, L"text", WS_POPUP, 0, CRect(0, 0, 100, 20));
        ASSERT_NE(handle, nullptr);
        // A superclassed window keeps its object in the "Control" property, and its user data does
        // not point at the object.
        EXPECT_EQ(GetPropW(handle, L"Control"), &edit);
        EXPECT_NE(GetWindowLongPtrW(handle, GWLP_USERDATA), reinterpret_cast<LONG_PTR>(&edit));

        // The limit is stored by the system edit procedure, which the object forwards to. The
        // object still hears the message it passes on.
        edit.SendMessageW(EM_SETLIMITTEXT, 7, 0);
        EXPECT_EQ(edit.SendMessageW(EM_GETLIMITTEXT, 0, 0), 7);
        EXPECT_TRUE(edit.Saw(EM_GETLIMITTEXT));
        // 4 is the length of "text", the title given to Create.
        EXPECT_EQ(edit.GetWindowTextLengthW(), 4);

        edit.DestroyWindow();
        EXPECT_EQ(edit.destroyed, std::vector<HWND>{handle});
        // The object is detached before WM_NCDESTROY, so it never hears it.
        EXPECT_FALSE(edit.Saw(WM_NCDESTROY));
        EXPECT_EQ(edit.GetSafeHwnd(), nullptr);
    }

    EditWindow unknown(L"NoSuchVeneerClass");
    // Superclassing a class that does not exist fails, and so does Create.
    EXPECT_FALSE(unknown.RegisterSuperClass());
    EXPECT_EQ(unknown.Create(nullptr, L"x", WS_POPUP, 0, CRect(0, 0, 10, 10)), nullptr);
}

TEST_F(VeneerWindow, AWindowWithoutAnObjectGetsTheDefaultProcedure) {
    // A window of the library's class made by someone else, with no object.
    RecordingWindow registrar;
    // Registers the library's default class so that a window can be made of it directly, with no
    // object behind it.
    ASSERT_TRUE(registrar.RegisterWindowClass());
    support::UniqueWindow plain(CreateWindowExW(0, L"MWindow", L"plain", WS_POPUP, 0, 0, 10, 10,
                                                nullptr, nullptr, Manager::m_hInstance, nullptr));
    ASSERT_TRUE(plain);
    // 5 is the length of "plain", answered by the default procedure because no object is attached.
    EXPECT_EQ(SendMessageW(plain.Get(), WM_GETTEXTLENGTH, 0, 0), 5);
    EXPECT_TRUE(DestroyWindow(plain.Release()));

    // An object deleted while its window lives; a copy of it goes first.
    auto window = std::make_unique<RecordingWindow>();
    support::UniqueWindow orphan(
        window->Create(nullptr, L"orphan", WS_POPUP, 0, CRect(0, 0, 10, 10)));
    ASSERT_TRUE(orphan);
    const HWND handle = orphan.Get();
    { RecordingWindow copy(*window); }
    EXPECT_EQ(GetWindowLongPtrW(handle, GWLP_USERDATA), reinterpret_cast<LONG_PTR>(window.get()));
    SendMessageW(handle, kProbe, 0, 0);
    EXPECT_TRUE(window->Saw(kProbe));

    // Deleting the object clears the window's user data; later messages get the default procedure,
    // which answers 6 for "orphan".
    window.reset();
    EXPECT_EQ(GetWindowLongPtrW(handle, GWLP_USERDATA), 0);
    EXPECT_EQ(SendMessageW(handle, WM_GETTEXTLENGTH, 0, 0), 6);
    EXPECT_TRUE(DestroyWindow(orphan.Release()));
}

// A window that ignores its first `ignoredCloses` WM_CLOSE messages; kProbe makes
// it send itself a WM_CLOSE, which never passes through the modal loop.
void MakeModal(RecordingWindow& window, int ignoredCloses) {
    // The lambda is mutable, so its own copy of ignoredCloses counts down with each refused
    // WM_CLOSE. Returning 0 handles the message without default processing, so the window stays.
    window.handler = [ignoredCloses](RecordingWindow& self, UINT message, WPARAM,
                                     LPARAM) mutable -> std::optional<LRESULT> {
        if (message == WM_CLOSE && ignoredCloses > 0) {
            --ignoredCloses;
            return 0;
        }
        if (message == kProbe)
            return self.SendMessageW(WM_CLOSE, 9, 0);
        return std::nullopt;
    };
}

// ShowModal returns the code of the last WM_CLOSE posted to the window, even one the window
// refused. A WM_CLOSE sent by the window itself does not go through the loop, so that case returns
// 0. WM_QUIT ends the loop, leaves the window alive and is posted again with its exit code.
TEST_F(VeneerWindow, ShowModalReturnsTheLastPostedCloseCodeAndPassesQuitOn) {
    struct Case {
        const char* name;
        int ignoredCloses;
        std::function<void(HWND)> post;
        UINT expected;
        std::optional<WPARAM> quit; // re-posted exit code
    };
    const Case cases[] = {
        {"yes", 0, [](HWND w) { PostMessageW(w, WM_CLOSE, IDYES, 0); }, IDYES, {}},
        {"cancel", 0, [](HWND w) { PostMessageW(w, WM_CLOSE, IDCANCEL, 0); }, IDCANCEL, {}},
        {"the last of two",
         1,
         [](HWND w) {
             PostMessageW(w, WM_CLOSE, IDYES, 0);
             PostMessageW(w, WM_CLOSE, IDNO, 0);
         },
         IDNO,
         {}},
        {"closed by a sent message", 0, [](HWND w) { PostMessageW(w, kProbe, 0, 0); }, 0, {}},
        {"quit", 0, [](HWND) { PostQuitMessage(5); }, 0, 5},
        {"quit after a refused close", 1,
         [](HWND w) {
             PostMessageW(w, WM_CLOSE, IDYES, 0);
             PostQuitMessage(3);
         },
         IDYES, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScopedWindow<RecordingWindow> window;
        MakeModal(window, c.ignoredCloses);
        const HWND handle = window.Create(nullptr, L"Modal", WS_POPUP, 0, CRect(0, 0, 50, 50));
        ASSERT_NE(handle, nullptr);
        c.post(handle);
        EXPECT_EQ(window.ShowModal(SW_SHOWNA), c.expected);
        // A window closed through the loop is destroyed; one whose loop was ended by WM_QUIT is
        // not.
        EXPECT_EQ(IsWindow(handle), !c.quit ? FALSE : TRUE);

        MSG quit{};
        // A null window filter looks at the whole thread queue. Removing the reposted WM_QUIT here
        // also keeps it from ending the next case's loop.
        const bool reposted = PeekMessageW(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE);
        EXPECT_EQ(reposted, c.quit.has_value());
        if (reposted && c.quit) {
            EXPECT_EQ(quit.wParam, *c.quit);
        }
    }
}

TEST_F(VeneerWindow, ShowModalDisablesTheOwnerOnlyWhileItRuns) {
    std::optional<BOOL> ownerEnabled;
    ScopedWindow<RecordingWindow> owner;
    ASSERT_NE(owner.Create(nullptr, L"Owner", WS_POPUP, 0, CRect(0, 0, 50, 50)), nullptr);
    ScopedWindow<RecordingWindow> dialog;
    // The probe runs inside the modal loop, so it reads the owner's state while the loop is
    // running.
    dialog.handler = [&](RecordingWindow& self, UINT message, WPARAM,
                         LPARAM) -> std::optional<LRESULT> {
        if (message == kProbe) {
            ownerEnabled = owner.IsWindowEnabled();
            self.PostMessageW(WM_CLOSE, IDOK, 0);
        }
        return std::nullopt;
    };
    ASSERT_NE(dialog.Create(owner.GetSafeHwnd(), L"Dialog", WS_POPUP, 0, CRect(0, 0, 20, 20)),
              nullptr);
    dialog.PostMessageW(kProbe, 0, 0);
    EXPECT_EQ(dialog.ShowModal(SW_SHOWNA), static_cast<UINT>(IDOK));
    EXPECT_EQ(ownerEnabled, FALSE);
    // The owner is enabled again once ShowModal returns.
    EXPECT_TRUE(owner.IsWindowEnabled());
}

// Wrappers called on an object with a null handle, or with INVALID_HANDLE_VALUE, must return a
// neutral value without calling the system. ShowModal's neutral value is 0xFFFFFFFF, widened from
// an unsigned value, and GetWindowTextLengthW's is -1.
TEST_F(VeneerWindow, WrappersReturnTheirNeutralValueWithoutAWindow) {
    using Call = std::function<LONG_PTR(RecordingWindow&)>;
    // These helpers turn the wrappers' different return types into one LONG_PTR, so that a single
    // table can hold every case.
    const auto flag = [](BOOL b) {
        return static_cast<LONG_PTR>(b);
    };
    const auto handle = [](HWND h) {
        return reinterpret_cast<LONG_PTR>(h);
    };
    const auto number = [](auto n) {
        return static_cast<LONG_PTR>(n);
    };
    struct Case {
        const char* name;
        Call call;
        LONG_PTR neutral;
    };
    const Case cases[] = {
        {"ShowModal", [=](auto& w) { return number(w.ShowModal(SW_SHOW)); }, number(0xFFFFFFFFu)},
        {"ShowWindow", [=](auto& w) { return flag(w.ShowWindow(SW_SHOW)); }, 0},
        {"GetStyle", [=](auto& w) { return number(w.GetStyle()); }, 0},
        {"GetExStyle", [=](auto& w) { return number(w.GetExStyle()); }, 0},
        {"ModifyStyle", [=](auto& w) { return flag(w.ModifyStyle(0, WS_BORDER, 0)); }, 0},
        {"ModifyExStyle",
         [=](auto& w) { return flag(w.ModifyExStyle(0, WS_EX_TOPMOST, SWP_FRAMECHANGED)); }, 0},
        {"GetClientRect",
         [=](auto& w) {
             RECT r;
             return flag(w.GetClientRect(&r));
         },
         0},
        {"GetWindowRect",
         [=](auto& w) {
             RECT r;
             return flag(w.GetWindowRect(&r));
         },
         0},
        {"GetWindowTextLengthW", [=](auto& w) { return number(w.GetWindowTextLengthW()); }, -1},
        {"EnableWindow", [=](auto& w) { return flag(w.EnableWindow(TRUE)); }, 0},
        {"IsWindowEnabled", [=](auto& w) { return flag(w.IsWindowEnabled()); }, 0},
        {"IsWindowVisible", [=](auto& w) { return flag(w.IsWindowVisible()); }, 0},
        {"IsIconic", [=](auto& w) { return flag(w.IsIconic()); }, 0},
        {"SetCapture", [=](auto& w) { return handle(w.SetCapture()); }, 0},
        {"SetFocus", [=](auto& w) { return handle(w.SetFocus()); }, 0},
        {"ReleaseCapture", [=](auto& w) { return flag(w.ReleaseCapture()); }, 0},
        {"SetTimer", [=](auto& w) { return number(w.SetTimer(1, 10, nullptr)); }, 0},
        {"KillTimer", [=](auto& w) { return flag(w.KillTimer(1)); }, 0},
        {"ClientToScreen point",
         [=](auto& w) {
             POINT p{};
             return flag(w.ClientToScreen(&p));
         },
         0},
        {"ScreenToClient point",
         [=](auto& w) {
             POINT p{};
             return flag(w.ScreenToClient(&p));
         },
         0},
        {"ClientToScreen rect",
         [=](auto& w) {
             RECT r{};
             return flag(w.ClientToScreen(&r));
         },
         0},
        {"ScreenToClient rect",
         [=](auto& w) {
             RECT r{};
             return flag(w.ScreenToClient(&r));
         },
         0},
        {"SetWindowPos",
         [=](auto& w) { return flag(w.SetWindowPos(nullptr, 0, 0, 1, 1, SWP_NOZORDER)); }, 0},
        {"MoveWindow", [=](auto& w) { return flag(w.MoveWindow(0, 0, 1, 1, TRUE)); }, 0},
        {"MoveWindow rect",
         [=](auto& w) {
             RECT r{0, 0, 1, 1};
             return flag(w.MoveWindow(&r, TRUE));
         },
         0},
        {"DestroyWindow", [=](auto& w) { return flag(w.DestroyWindow()); }, 0},
        {"SendMessageW", [](auto& w) { return w.SendMessageW(WM_GETTEXTLENGTH, 0, 0); }, 0},
        {"PostMessageW", [](auto& w) { return w.PostMessageW(kProbe, 0, 0); }, 0},
    };
    for (const HWND state : {HWND{}, static_cast<HWND>(INVALID_HANDLE_VALUE)}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << c.name << " with handle " << state);
            RecordingWindow window;
            window.SetHandle(state);
            EXPECT_EQ(c.call(window), c.neutral);
        }
        RecordingWindow window;
        window.SetHandle(state);
        CString text(L"unchanged");
        // Without a window, GetWindowTextW leaves the given string unchanged.
        window.GetWindowTextW(text);
        EXPECT_STREQ(text.c_str(), L"unchanged");
    }
    // Nothing was posted to the thread by a wrapper that should not have called.
    MSG stray{};
    // PostMessageW with a null window posts to the thread's queue, so an empty queue shows that
    // the wrapper made no call.
    EXPECT_FALSE(PeekMessageW(&stray, nullptr, 0, 0, PM_REMOVE));
}

TEST_F(VeneerWindow, WrappersActOnTheirOwnWindow) {
    ScopedWindow<RecordingWindow> window;
    ASSERT_NE(window.Create(nullptr, L"", WS_POPUP, 0, CRect(100, 50, 300, 150)), nullptr);

    window.SetWindowTextW(L"Température 42 °C");
    CString title;
    window.GetWindowTextW(title);
    EXPECT_STREQ(title.c_str(), L"Température 42 °C");
    // The length counts UTF-16 code units: 17 for this title.
    EXPECT_EQ(window.GetWindowTextLengthW(), 17);

    RECT rect{1, 2, 30, 40};
    ASSERT_TRUE(window.ClientToScreen(&rect));
    // A borderless popup's client origin is its window origin (100, 50), so {1,2,30,40} becomes
    // {101,52,130,90}.
    EXPECT_EQ(CRect(rect), CRect(101, 52, 130, 90));
    ASSERT_TRUE(window.ScreenToClient(&rect));
    EXPECT_EQ(CRect(rect), CRect(1, 2, 30, 40));

    const RECT target{20, 30, 70, 100};
    EXPECT_TRUE(window.MoveWindow(&target, FALSE));
    CRect moved;
    window.GetWindowRect(&moved);
    // MoveWindow with a rectangle places the window exactly on it.
    EXPECT_EQ(moved, CRect(target));
}

SIZE IconSize(HICON icon) {
    ICONINFO info{};
    // A null icon, or one whose information cannot be read, gives a size of 0 by 0.
    if (!icon || !GetIconInfo(icon, &info))
        return {};
    // GetIconInfo hands back bitmaps the caller must free; these wrappers own them.
    const Veneer::UniqueBitmap mask(info.hbmMask);
    const Veneer::UniqueBitmap colour(info.hbmColor);
    BITMAP bitmap{};
    GetObjectW(mask.Get(), sizeof(bitmap), &bitmap);
    // A mask without a colour bitmap is twice the icon's height.
    return {bitmap.bmWidth, colour ? bitmap.bmHeight : bitmap.bmHeight / 2};
}

TEST_F(VeneerWindow, SetIconGivesTheWindowABigAndASmallIconFromTheApplication) {
    ScopedWindow<RecordingWindow> window;
    ASSERT_NE(window.Create(nullptr, L"Icon", WS_POPUP, 0, CRect(0, 0, 50, 50)), nullptr);
    // Icons are taken from the application's module; here one that has some.
    Manager::SetInstance(GetModuleHandleW(L"user32.dll"));
    window.SetIcon(32512);
    const auto icon = [&](WPARAM kind) {
        return IconSize(reinterpret_cast<HICON>(window.SendMessageW(WM_GETICON, kind, 0)));
    };
    const SIZE big = icon(ICON_BIG);
    const SIZE small = icon(ICON_SMALL);
    // The big and small icons must each come at the system's metric size for their kind.
    EXPECT_EQ(CSize(big), CSize(GetSystemMetrics(SM_CXICON), GetSystemMetrics(SM_CYICON)));
    EXPECT_EQ(CSize(small), CSize(GetSystemMetrics(SM_CXSMICON), GetSystemMetrics(SM_CYSMICON)));
}

// A style change returns TRUE only when the style value actually changes. The frame is then
// recomputed through one SetWindowPos, and only when flags are given.
TEST_F(VeneerWindow, ModifyStyleRecomputesTheFrameOnlyForARealChange) {
    struct Case {
        const char* name;
        bool extended;
        DWORD remove, add;
        UINT flags;
        BOOL changed;
        bool positioned;
    };
    const Case cases[] = {
        {"nothing to change", false, 0, 0, SWP_FRAMECHANGED, FALSE, false},
        {"removing a bit that is not set", false, WS_BORDER, 0, SWP_FRAMECHANGED, FALSE, false},
        {"adding the bit already set", false, 0, WS_POPUP, SWP_FRAMECHANGED, FALSE, false},
        {"a change without flags", false, 0, WS_BORDER, 0, TRUE, false},
        {"a change with flags", false, 0, WS_BORDER, SWP_FRAMECHANGED, TRUE, true},
        {"an extended change", true, 0, WS_EX_TOOLWINDOW, SWP_FRAMECHANGED, TRUE, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<UINT> positionFlags;
        ScopedWindow<RecordingWindow> window;
        window.handler = [&](RecordingWindow&, UINT message, WPARAM,
                             LPARAM lParam) -> std::optional<LRESULT> {
            if (message == WM_WINDOWPOSCHANGING)
                positionFlags.push_back(reinterpret_cast<const WINDOWPOS*>(lParam)->flags);
            return std::nullopt;
        };
        ASSERT_NE(window.Create(nullptr, L"Style", WS_POPUP, 0, CRect(0, 0, 50, 50)), nullptr);
        const DWORD before = c.extended ? window.GetExStyle() : window.GetStyle();
        // Discards the position messages sent during creation, so that only the change under test
        // is counted.
        positionFlags.clear();

        const BOOL result = c.extended ? window.ModifyExStyle(c.remove, c.add, c.flags)
                                       : window.ModifyStyle(c.remove, c.add, c.flags);
        EXPECT_EQ(result, c.changed);
        const DWORD after = c.extended ? window.GetExStyle() : window.GetStyle();
        // Whatever the result, the style ends up as (before & ~remove) | add.
        EXPECT_EQ(after, (before & ~c.remove) | c.add);
        ASSERT_EQ(positionFlags.size(), c.positioned ? 1u : 0u);
        if (c.positioned) {
            const UINT frameOnly =
                SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED;
            // The positioning call must only refresh the frame, without moving, sizing, reordering
            // or activating the window.
            EXPECT_EQ(positionFlags[0] & frameOnly, frameOnly);
        }
    }
}

// The work area of the primary monitor, which is where these test windows are placed.
RECT WorkArea() {
    MONITORINFO monitor{};
    monitor.cbSize = sizeof(monitor);
    GetMonitorInfoW(MonitorFromPoint({0, 0}, MONITOR_DEFAULTTOPRIMARY), &monitor);
    return monitor.rcWork;
}

// Windows with no reference are centred in the work area, and so are windows whose owner is hidden
// or minimised. A window never ends up partly outside the work area. An owner-relative example:
// owner {100,100,501,401}, window 101 by 51, x = 300 - 50 = 250, y = 250 - 25 = 225, with each
// half truncated.
TEST_F(VeneerWindow, CenterWindowCentresOnItsReferenceAndStaysInsideTheArea) {
    enum class Reference { None, Owner, HiddenOwner, MinimisedOwner, Other, Parent };
    struct Case {
        const char* name;
        Reference reference;
        CRect referenceRect;
        CSize size;
        // Expected top-left: screen coordinates, or the parent's client ones for a child.
        std::function<CPoint(const RECT& work)> expected;
    };
    const auto workCentre = [](CSize size) {
        return [size](const RECT& w) {
            return CPoint((w.left + w.right) / 2 - size.cx / 2,
                          (w.top + w.bottom) / 2 - size.cy / 2);
        };
    };
    const Case cases[] = {
        {"owner-less", Reference::None, {}, {300, 200}, workCentre({300, 200})},
        {"larger than the work area",
         Reference::None,
         {},
         {5000, 4000},
         [](const RECT& w) {
             return CPoint(w.left, w.top);
         }},
        {"on its owner, truncating",
         Reference::Owner,
         {100, 100, 501, 401},
         {101, 51},
         [](const RECT&) {
             return CPoint(250, 225);
         }},
        {"owner near the corner",
         Reference::Owner,
         {0, 0, 0, 0},
         {300, 200},
         [](const RECT& w) {
             // The reference straddles the corner, so the centred window is pushed back to end at
             // the work area's right and bottom edges.
             return CPoint(w.right - 300, w.bottom - 200);
         }},
        {"hidden owner",
         Reference::HiddenOwner,
         {100, 100, 501, 401},
         {300, 200},
         workCentre({300, 200})},
        {"minimised owner",
         Reference::MinimisedOwner,
         {100, 100, 501, 401},
         {300, 200},
         workCentre({300, 200})},
        {"another window",
         Reference::Other,
         {200, 150, 600, 450},
         {200, 100},
         [](const RECT&) {
             // Reference {200,150,600,450} has its centre at (400, 300); 400 - 100 = 300 and 300 -
             // 50 = 250.
             return CPoint(300, 250);
         }},
        {"child in its parent",
         Reference::Parent,
         {40, 40, 440, 340},
         {100, 50},
         [](const RECT&) {
             // The parent's client area is 400 by 300, centre (200, 150); 200 - 50 = 150 and 150 -
             // 25 = 125.
             return CPoint(150, 125);
         }},
    };
    const RECT work = WorkArea();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CRect referenceRect = c.referenceRect;
        if (referenceRect.IsRectEmpty()) // straddles the work area's bottom-right corner
            referenceRect = CRect(CPoint(work.right - 100, work.bottom - 80), CSize(200, 160));
        ScopedWindow<RecordingWindow> reference;
        ASSERT_NE(reference.Create(nullptr, L"Reference", WS_POPUP, 0, referenceRect), nullptr);
        if (c.reference == Reference::MinimisedOwner)
            reference.ShowWindow(SW_SHOWMINNOACTIVE);
        else if (c.reference != Reference::HiddenOwner)
            reference.ShowWindow(SW_SHOWNA);

        const bool child = c.reference == Reference::Parent;
        // Every reference except none and "another window" becomes the window's owner, or its
        // parent for a child.
        const bool owned = c.reference != Reference::None && c.reference != Reference::Other;
        ScopedWindow<RecordingWindow> window;
        ASSERT_NE(window.Create(owned ? reference.GetSafeHwnd() : nullptr, L"Centred",
                                child ? WS_CHILD : WS_POPUP, 0, CRect(CPoint(7, 9), c.size)),
                  nullptr);
        // Only "another window" is passed explicitly; otherwise CenterWindow chooses its own
        // reference.
        window.CenterWindow(c.reference == Reference::Other ? &reference : nullptr);

        CRect placed;
        window.GetWindowRect(&placed);
        if (child)
            MapWindowPoints(nullptr, reference.GetSafeHwnd(), reinterpret_cast<POINT*>(&placed), 2);
        EXPECT_EQ(CSize(placed.Width(), placed.Height()), c.size);
        const CPoint expected = c.expected(work);
        EXPECT_EQ(CPoint(placed.left, placed.top), expected);
    }
}

// The class name must match exactly, with case, length and every character counted. A null name
// never matches, and an empty name does not match a plain MObject.
TEST(VeneerObject, IsClassComparesTheClassNameExactly) {
    struct Named : MObject {
        const wchar_t* GetClassNameW() override { return L"MDialog"; }
    };
    Named named;
    MObject nameless;
    const std::tuple<MObject*, const wchar_t*, BOOL> cases[] = {
        {&named, L"MDialog", TRUE},   {&named, L"mdialog", FALSE}, {&named, L"MDialo", FALSE},
        {&named, L"MDialogX", FALSE}, {&named, nullptr, FALSE},    {&nameless, L"", FALSE},
    };
    for (const auto& [object, name, expected] : cases) {
        SCOPED_TRACE(testing::Message() << (name ? name : L"(null)"));
        EXPECT_EQ(object->IsClass(name), expected);
    }
}

} // namespace
