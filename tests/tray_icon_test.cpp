/*
 * Checks the program's tray icon code: the corner rectangle where the window is placed, the menu
 * items for a device count, the NOTIFYICONDATAW record that TrayIcon fills and the life of its
 * icon, and how OnTrayNotify answers the tray's callback message. A hidden or shown TrayHost
 * window stands in for the main window and forwards that message to OnTrayNotify. The menu opens
 * and is gone within the one notification call. The host therefore watches it from a timer that
 * fires inside the menu's own loop, reads the items, then closes the menu or picks an item with
 * keystrokes.
 */
#include "AppFolders.h"
#include "TrayIcon.h"
#include "Version.h"

#include <veneer/CRect.h>
#include <veneer/Handles.h>
#include <veneer/Manager.h>
#include "support/TrayProbe.h"
#include "support/RecordingWindow.h"
#include "support/Wait.h"
#include "support/WindowOwner.h"

#include <gtest/gtest.h>

#include <windows.h>
#include <shellapi.h>

#include <chrono>
#include <cstdio>
#include <cstddef>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <utility>
#include <vector>

using support::RecordingWindow;
using support::ScopedWindow;
using Veneer::CRect;
using Veneer::Manager;

namespace {

using namespace std::chrono_literals;

// Timer id of the menu watch; the handler reacts to WM_TIMER only with this id.
constexpr UINT_PTR kMenuWatch = 77;
// Where the test's windows start: on screen, away from the tray's window at the top left.
const CRect kStart(1250, 100, 1350, 200);
// Where the cursor is when the tray message comes: the menu opens there.
constexpr POINT kCursor{1400, 500};

// The icon that AddTrayIcon is given in these tests; a file that does not load is tested
// separately.
std::wstring IconFile() {
    return SkinsFolder() + L"Thermolink.ico";
}

// RECT has no equality operator, so all four edges are compared by hand.
bool SameRect(const RECT& a, const RECT& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

// Formats a rectangle for failure messages; 64 characters hold four longs of up to 11 characters
// each plus the 7 separators, 51 in all.
std::string Describe(const RECT& r) {
    char text[64];
    std::snprintf(text, sizeof text, "(%ld,%ld)-(%ld,%ld)", r.left, r.top, r.right, r.bottom);
    return text;
}

// Whether the handle is still a live icon of this process.
bool IconAlive(HICON icon) {
    ICONINFO info{};
    // GetIconInfo fails on a handle that is no longer an icon. On success it hands over new copies
    // of the colour and mask bitmaps, which the two owners below delete so that probing leaks
    // nothing.
    if (!icon || !GetIconInfo(icon, &info))
        return false;
    const Veneer::UniqueBitmap colour(info.hbmColor);
    const Veneer::UniqueBitmap mask(info.hbmMask);
    return true;
}

// Dispatches whatever is queued for this thread without waiting, so posted messages such as the
// WM_COMMAND of a chosen menu item reach the window before the test checks for them.
void PumpMessages() {
    MSG message{};
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE))
        DispatchMessageW(&message);
}

// Types one key: a press with no flags, then the release of the same key, sent together through
// SendInput.
void SendKey(WORD key) {
    INPUT inputs[2]{};
    for (INPUT& input : inputs) {
        input.type = INPUT_KEYBOARD;
        input.ki.wVk = key;
    }
    inputs[1].ki.dwFlags = KEYEVENTF_KEYUP;
    SendInput(2, inputs, sizeof(INPUT));
}

struct MenuEntry {
    UINT id;
    std::wstring text;
    // The defaulted comparison lets a whole list of entries be checked with one EXPECT_EQ.
    bool operator==(const MenuEntry&) const = default;
};

// A top-level window of ours that routes the tray message as the main window
// does, and watches the tray menu while it is open: once the menu is on screen
// its items are read and the test's action runs (closing or choosing).
class TrayHost {
public:
    // The tray message goes to OnTrayNotify with this host's device count. Its show callback first
    // records the show command, so tests can see which command was used, and then shows the window
    // with it.
    explicit TrayHost(bool visible) {
        window.handler = [this](RecordingWindow&, UINT message, WPARAM wParam,
                                LPARAM lParam) -> std::optional<LRESULT> {
            if (message == TrayIcon::kCallbackMessage)
                return OnTrayNotify(Handle(), lParam, deviceCount, [this](int command) {
                    showCommands.push_back(command);
                    window.ShowWindow(command);
                });
            // wParam carries the menu being opened, and its window may not be on screen yet, so a
            // 20 ms timer polls for it from inside the menu loop.
            if (message == WM_INITMENUPOPUP) {
                menu = reinterpret_cast<HMENU>(wParam);
                watchStart = std::chrono::steady_clock::now();
                window.SetTimer(kMenuWatch, 20, nullptr);
            }
            if (message == WM_TIMER && wParam == kMenuWatch)
                WatchMenu();
            return std::nullopt;
        };
        // Created at kStart so that a test can tell whether a notification moved it.
        const DWORD style = WS_POPUP | (visible ? WS_VISIBLE : 0);
        window.Create(nullptr, L"Tray host", style, 0, kStart);
    }

    HWND Handle() const { return window.GetSafeHwnd(); }
    // SendMessageW runs the handler before it returns, so any menu the notification opens has been
    // shown and closed by the time Notify comes back.
    LRESULT Notify(LPARAM lParam) {
        return window.SendMessageW(TrayIcon::kCallbackMessage, 0, lParam);
    }

    // The ids of the WM_COMMANDs that have reached the window.
    std::vector<UINT> Commands() const {
        std::vector<UINT> ids;
        // The low word of wParam is the command id.
        for (const support::RecordedMessage& m : window.messages)
            if (m.message == WM_COMMAND)
                ids.push_back(LOWORD(m.wParam));
        return ids;
    }

    ScopedWindow<RecordingWindow> window;
    // Two devices, matching the "2 Device" item that the menu tests expect.
    int deviceCount = 2;
    std::vector<int> showCommands;
    // What runs once the menu is open; closes it by default.
    std::function<void()> onMenuOpen = [] {
        // EndMenu closes the menu without a choice, so no WM_COMMAND follows.
        EndMenu();
    };
    // The handle from WM_INITMENUPOPUP is kept after the menu ends, so tests can check with IsMenu
    // that it no longer exists.
    HMENU menu = nullptr;
    std::vector<MenuEntry> menuEntries;
    // Screen rectangle of the menu window once it became visible; its top left is compared with
    // the cursor position.
    RECT menuRect{};
    bool menuSeen = false;

private:
    // #32768 is the system class of popup menu windows. Hidden windows of that class can exist, so
    // the search steps past each invisible one to the first visible window.
    void WatchMenu() {
        HWND popup = FindWindowExW(nullptr, nullptr, L"#32768", nullptr);
        while (popup && !IsWindowVisible(popup))
            popup = FindWindowExW(nullptr, popup, L"#32768", nullptr);
        if (popup) {
            // The timer stops before the action runs, so the items are read and the action taken
            // once.
            window.KillTimer(kMenuWatch);
            menuSeen = true;
            GetWindowRect(popup, &menuRect);
            ReadMenu();
            onMenuOpen();
        } else if (std::chrono::steady_clock::now() - watchStart > 10s) {
            // Never shown: close it rather than hang the test.
            window.KillTimer(kMenuWatch);
            EndMenu();
        }
    }

    // Reads the items by position into menuEntries. Anything that is not plain text, such as a
    // separator, gets a placeholder with id 0, so the count still matches the menu.
    void ReadMenu() {
        const int count = GetMenuItemCount(menu);
        for (int i = 0; i < count; ++i) {
            wchar_t text[64] = {};
            MENUITEMINFOW info{};
            info.cbSize = sizeof(info);
            info.fMask = MIIM_FTYPE | MIIM_ID | MIIM_STRING;
            info.dwTypeData = text;
            // cch is the buffer size in characters; longer item text is cut to fit.
            info.cch = static_cast<UINT>(std::size(text));
            if (GetMenuItemInfoW(menu, static_cast<UINT>(i), TRUE, &info) &&
                info.fType == MFT_STRING)
                menuEntries.push_back({info.wID, text});
            else
                menuEntries.push_back({0, L"<not a text item>"});
        }
    }

    // When the menu watch began; the 10 second limit in WatchMenu counts from here.
    std::chrono::steady_clock::time_point watchStart;
};

class TrayIconTest : public testing::Test {
protected:
    // Gives Manager the test program's module handle before each test.
    void SetUp() override { Manager::SetInstance(GetModuleHandleW(nullptr)); }
};

// Each expected rectangle is 340 by 250 with its right and bottom edges 3 pixels inside the work
// area. For the work area ending at 1920, 1040 this gives right 1917, bottom 1037, left 1917 - 340
// = 1577 and top 1037 - 250 = 787. The last case shows that negative coordinates are kept as they
// are.
TEST(TrayCorner, SitsThreePixelsInFromTheWorkAreasBottomRightCorner) {
    struct Case {
        const char* name;
        RECT workArea;
        RECT expected;
    };
    const Case cases[] = {
        {"taskbar at the bottom", {0, 0, 1920, 1040}, {1577, 787, 1917, 1037}},
        {"taskbar on the right", {0, 0, 1860, 1080}, {1517, 827, 1857, 1077}},
        {"taskbar on the left", {60, 0, 1920, 1080}, {1577, 827, 1917, 1077}},
        {"taskbar at the top", {0, 40, 1366, 768}, {1023, 515, 1363, 765}},
        {"screen left of the primary", {-1280, 0, 0, 984}, {-343, 731, -3, 981}},
    };
    for (const Case& c : cases) {
        const RECT corner = CornerRect(c.workArea);
        EXPECT_TRUE(SameRect(corner, c.expected))
            << c.name << ": " << Describe(corner) << " instead of " << Describe(c.expected);
    }
}

TEST(TrayMenu, ListsTheVersionTheDisplayCountAndExit) {
    const std::wstring version = std::wstring(L"Version: ") + kProgramVersion;
    // Counts of 0 and 1 get the same "Device" wording as 2.
    const std::pair<int, const wchar_t*> cases[] = {
        {0, L"0 Device"}, {1, L"1 Device"}, {2, L"2 Device"}};
    for (const auto& [count, deviceText] : cases) {
        SCOPED_TRACE(count);
        const std::vector<TrayMenuItem> items = TrayMenuItems(count);
        std::vector<MenuEntry> entries;
        for (const TrayMenuItem& item : items)
            entries.push_back({item.id, item.text});
        // Item order and ids: the version as 203, the device count as 202, Exit as 100.
        const std::vector<MenuEntry> expected = {{203, version}, {202, deviceText}, {100, L"Exit"}};
        EXPECT_EQ(entries, expected);
    }
}

TEST_F(TrayIconTest, AddedRecordNamesTheWindowIdMessageIconAndTip) {
    TrayHost host(false);
    ASSERT_NE(host.Handle(), nullptr);
    TrayIcon tray;
    // cbSize is set from construction, before anything is added, and nothing counts as shown yet.
    EXPECT_EQ(tray.Record().cbSize, sizeof(NOTIFYICONDATAW));
    EXPECT_FALSE(tray.Shown());

    // After adding, the record names the host window, the icon id, the callback message, a live
    // icon loaded from the file and the tip text, with the flags for those three fields.
    tray.AddTrayIcon(host.Handle(), IconFile());
    const NOTIFYICONDATAW& record = tray.Record();
    EXPECT_EQ(record.cbSize, sizeof(NOTIFYICONDATAW));
    EXPECT_EQ(record.hWnd, host.Handle());
    EXPECT_EQ(record.uID, 109u);
    EXPECT_EQ(record.uFlags, static_cast<UINT>(NIF_MESSAGE | NIF_ICON | NIF_TIP));
    EXPECT_EQ(record.uCallbackMessage, 0x69Au);
    EXPECT_TRUE(IconAlive(record.hIcon));
    EXPECT_EQ(std::wstring(record.szTip), L"TEMP");
    EXPECT_TRUE(tray.Shown());
}

TEST_F(TrayIconTest, IconIsPresentWhileShownAndItsHandleLivesNoLonger) {
    TrayHost host(false);
    ASSERT_NE(host.Handle(), nullptr);
    enum class Step { Add, Remove };
    struct Case {
        const char* name;
        Step step;
        bool shown;
    };
    // Removing when nothing is shown still reports TRUE. Adding over a shown icon must leave only
    // the newest icon handle alive.
    const Case steps[] = {
        {"added", Step::Add, true},
        {"removed", Step::Remove, false},
        {"removed with nothing shown", Step::Remove, false},
        {"added again", Step::Add, true},
        {"added over itself", Step::Add, true},
    };
    // Every icon handle that a later step replaced; each must be destroyed by then.
    std::vector<HICON> released;
    HICON last = nullptr;
    {
        TrayIcon tray;
        for (const Case& c : steps) {
            SCOPED_TRACE(c.name);
            if (c.step == Step::Add) {
                tray.AddTrayIcon(host.Handle(), IconFile());
            } else {
                EXPECT_EQ(tray.RemoveTrayIcon(), TRUE);
            }
            // A changed handle means the previous one is no longer in use.
            if (last && last != tray.Record().hIcon)
                released.push_back(last);
            last = tray.Record().hIcon;
            EXPECT_EQ(tray.Shown(), c.shown);
            EXPECT_EQ(support::TrayIconExists(host.Handle()), c.shown);
            EXPECT_EQ(IconAlive(tray.Record().hIcon), c.shown);
            for (HICON icon : released)
                EXPECT_FALSE(IconAlive(icon)) << "an icon no longer shown was kept";
        }
        // The last handle is checked again once the TrayIcon is destroyed at the end of this
        // block.
        ASSERT_TRUE(last);
    }
    // Destroying the TrayIcon removes its icon from the tray and destroys the handle it held.
    EXPECT_FALSE(support::TrayIconExists(host.Handle())) << "the icon outlived its owner";
    EXPECT_FALSE(IconAlive(last));
}

TEST_F(TrayIconTest, RightClickOnTheIconInTheTrayOpensTheMenu) {
    TrayHost host(false);
    ASSERT_NE(host.Handle(), nullptr);
    TrayIcon tray;
    tray.AddTrayIcon(host.Handle(), IconFile());
    // Wine keeps the icons in a window of its own at the top left, the first one
    // in a square at the start of its client area.
    HWND area = nullptr;
    ASSERT_TRUE(support::WaitUntil([&] {
        area = FindWindowW(L"__winex11_standalone_tray", nullptr);
        return area && IsWindowVisible(area);
    }));
    RECT client{};
    GetClientRect(area, &client);
    // The first slot is a square as high as the client area, so its centre is half that height in
    // both directions: a 24-pixel-high area gives (12, 12).
    POINT slot{client.bottom / 2, client.bottom / 2};
    ClientToScreen(area, &slot);
    SetCursorPos(slot.x, slot.y);
    INPUT clicks[2]{};
    for (INPUT& click : clicks)
        click.type = INPUT_MOUSE;
    clicks[0].mi.dwFlags = MOUSEEVENTF_RIGHTDOWN;
    clicks[1].mi.dwFlags = MOUSEEVENTF_RIGHTUP;
    // A real right-button press and release at that point, so the tray itself sends the callback
    // message.
    SendInput(2, clicks, sizeof(INPUT));

    ASSERT_TRUE(support::WaitUntil([&] {
        // The host's thread must dispatch the tray's message for OnTrayNotify to run and open the
        // menu.
        PumpMessages();
        return host.menuSeen;
    })) << "no menu came up";
    EXPECT_EQ(host.menuEntries.size(), 3u);
    bool rightButtonUp = false;
    // Each callback message must carry the icon id in wParam, and at least one of them must be a
    // right-button release.
    for (const support::RecordedMessage& m : host.window.messages) {
        if (m.message != TrayIcon::kCallbackMessage)
            continue;
        EXPECT_EQ(m.wParam, TrayIcon::kIconId);
        rightButtonUp = rightButtonUp || m.lParam == WM_RBUTTONUP;
    }
    EXPECT_TRUE(rightButtonUp);
}

TEST_F(TrayIconTest, IconFileThatDoesNotLoadLeavesNothingToRemove) {
    TrayHost host(false);
    ASSERT_NE(host.Handle(), nullptr);
    TrayIcon tray;
    // With a file that does not exist, no icon is loaded and nothing counts as shown, though the
    // record already names the window.
    tray.AddTrayIcon(host.Handle(), ModuleFolder() + L"no such icon.ico");
    EXPECT_FALSE(tray.Shown());
    EXPECT_EQ(tray.Record().hIcon, nullptr);
    EXPECT_EQ(tray.Record().hWnd, host.Handle());
    // Whatever the system made of the empty icon, the removal leaves it as it is.
    const bool before = support::TrayIconExists(host.Handle());
    EXPECT_EQ(tray.RemoveTrayIcon(), TRUE);
    EXPECT_EQ(support::TrayIconExists(host.Handle()), before);
}

TEST_F(TrayIconTest, RightClickOpensTheMenuAtTheCursorAndDestroysItAfterwards) {
    const std::wstring version = std::wstring(L"Version: ") + kProgramVersion;
    // The menu must behave the same whether the main window is hidden or shown.
    const std::pair<bool, const char*> windows[] = {{false, "hidden"}, {true, "shown"}};
    for (const auto& [visible, name] : windows) {
        SCOPED_TRACE(name);
        TrayHost host(visible);
        ASSERT_NE(host.Handle(), nullptr);
        // The menu opens at the cursor, so the cursor is first placed at a known point.
        SetCursorPos(kCursor.x, kCursor.y);
        EXPECT_EQ(host.Notify(WM_RBUTTONUP), 0);

        ASSERT_TRUE(host.menuSeen) << "no menu came up";
        const std::vector<MenuEntry> expected = {
            {203, version}, {202, L"2 Device"}, {100, L"Exit"}};
        // The default onMenuOpen closes the menu, so no item is chosen. The pump below lets any
        // stray posted command show up.
        EXPECT_EQ(host.menuEntries, expected);
        EXPECT_EQ(host.menuRect.left, kCursor.x);
        EXPECT_EQ(host.menuRect.top, kCursor.y);
        EXPECT_FALSE(IsMenu(host.menu)) << "the menu outlived its use";
        PumpMessages();
        EXPECT_TRUE(host.Commands().empty());
    }
}

TEST_F(TrayIconTest, ChosenMenuItemReachesTheWindowAsItsCommand) {
    const UINT ids[] = {203, 202, 100};
    for (std::size_t index = 0; index < std::size(ids); ++index) {
        SCOPED_TRACE(ids[index]);
        TrayHost host(false);
        ASSERT_NE(host.Handle(), nullptr);
        // The first Down highlights the first item, so index + 1 presses select the item at index.
        // For index 1, two presses reach 202, and Enter chooses it.
        host.onMenuOpen = [index] {
            for (std::size_t i = 0; i <= index; ++i)
                SendKey(VK_DOWN);
            SendKey(VK_RETURN);
        };
        SetCursorPos(kCursor.x, kCursor.y);
        host.Notify(WM_RBUTTONUP);
        ASSERT_TRUE(host.menuSeen);
        EXPECT_FALSE(IsMenu(host.menu));
        // The chosen command is posted, not sent, so it only arrives once the queue is pumped.
        EXPECT_TRUE(support::WaitUntil([&] {
            PumpMessages();
            return !host.Commands().empty();
        }));
        EXPECT_EQ(host.Commands(), std::vector<UINT>{ids[index]});
    }
}

TEST_F(TrayIconTest, LeftClickBringsTheWindowToTheFrontAtItsCorner) {
    RECT workArea{};
    ASSERT_TRUE(SystemParametersInfoW(SPI_GETWORKAREA, 0, &workArea, 0));
    // The same geometry as the corner test: 340 by 250, 3 pixels in from the work area's bottom
    // right.
    const RECT corner{workArea.right - 343, workArea.bottom - 253, workArea.right - 3,
                      workArea.bottom - 3};
    struct Case {
        const char* name;
        bool visible;
        bool covered;
    };
    const Case cases[] = {
        {"hidden", false, false},
        {"shown elsewhere", true, false},
        {"shown and covered", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TrayHost host(c.visible);
        ASSERT_NE(host.Handle(), nullptr);
        ScopedWindow<RecordingWindow> cover;
        // A visible window over the corner, made foreground, so the host must come to the front
        // past it.
        if (c.covered) {
            ASSERT_NE(cover.Create(nullptr, L"Cover", WS_POPUP | WS_VISIBLE, 0, CRect(corner)),
                      nullptr);
            SetForegroundWindow(cover.GetSafeHwnd());
        }

        EXPECT_EQ(host.Notify(WM_LBUTTONDOWN), 0);
        // One show command, SW_SHOWNORMAL, whatever state the window was in.
        EXPECT_EQ(host.showCommands, std::vector<int>{SW_SHOWNORMAL});
        EXPECT_TRUE(IsWindowVisible(host.Handle()));
        RECT placed{};
        GetWindowRect(host.Handle(), &placed);
        EXPECT_TRUE(SameRect(placed, corner)) << Describe(placed);
        EXPECT_EQ(GetForegroundWindow(), host.Handle());
        if (c.covered) {
            // The first of the two found from the top of the z-order.
            HWND top = GetTopWindow(nullptr);
            while (top && top != host.Handle() && top != cover.GetSafeHwnd())
                top = GetWindow(top, GW_HWNDNEXT);
            EXPECT_EQ(top, host.Handle()) << "still under the covering window";
        }
    }
}

TEST_F(TrayIconTest, OtherValuesOfTheMessageDoNothing) {
    // Download progress shares the message; the rest are the other mouse messages.
    const LPARAM values[] = {0, 50, 100, WM_MOUSEMOVE, WM_LBUTTONUP, WM_RBUTTONDOWN};
    for (LPARAM value : values) {
        SCOPED_TRACE(value);
        TrayHost host(false);
        ASSERT_NE(host.Handle(), nullptr);
        // Each value returns 0 and leaves the window as it was: not shown, still at kStart, no
        // menu opened and no command sent.
        EXPECT_EQ(host.Notify(value), 0);
        PumpMessages();
        EXPECT_TRUE(host.showCommands.empty());
        EXPECT_FALSE(IsWindowVisible(host.Handle()));
        RECT placed{};
        GetWindowRect(host.Handle(), &placed);
        EXPECT_TRUE(SameRect(placed, kStart)) << Describe(placed);
        EXPECT_FALSE(host.window.Saw(WM_INITMENUPOPUP));
        EXPECT_TRUE(host.Commands().empty());
    }
}

} // namespace
