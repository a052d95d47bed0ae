#include "AppFolders.h"
#include "DeviceMainDlg.h"
#include "ProcessStartup.h"
#include "Settings.h"
#include "TrayIcon.h"
#include "device/TaskQueue.h"

#include "support/TrayProbe.h"
#include "support/GdiplusEnvironment.h"
#include "support/MouseInput.h"
#include "support/SimulatedDisplays.h"
#include "support/Wait.h"
#include "update/VersionCheck.h"
#include "update_server/UpdateServer.h"

#include <veneer/Handles.h>
#include <veneer/Manager.h>

#include <gtest/gtest.h>

#include <windows.h>
#include <dbt.h>
#include <objidl.h>
#include <gdiplus.h>
#include <shellapi.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

using namespace std::chrono_literals;

namespace {

[[maybe_unused]] auto* const g_gdiplus = support::StartGdiplusForAllTests();

constexpr wchar_t kSettingsKey[] = L"SOFTWARE\\TEMP";

// The main window with its worker left idle, so that the queue shows what was asked of it,
// and a sensor-server starter that only counts.
class IdleMainWindow : public DeviceMainDlg {
public:
    explicit IdleMainWindow(int& starts)
        : DeviceMainDlg([&starts] {
              ++starts;
              return Veneer::UniqueHandle();
          }) {}
    ~IdleMainWindow() override {
        Stop();
        DestroyWindow();
    }

    std::vector<int> QueuedTasks() {
        std::vector<int> codes;
        while (const std::optional<int> code = Tasks().Pop())
            codes.push_back(*code);
        return codes;
    }

protected:
    void Run() override {}
};

RECT WorkArea() {
    RECT work{};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    return work;
}

RECT WindowRect(HWND window) {
    RECT rect{};
    GetWindowRect(window, &rect);
    return rect;
}

bool SameRect(const RECT& a, const RECT& b) {
    return EqualRect(&a, &b) != FALSE;
}

void DeleteSettings() {
    RegDeleteTreeW(HKEY_CURRENT_USER, kSettingsKey);
}

class MainWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        Veneer::Manager::SetInstance(GetModuleHandleW(nullptr));
        DeleteSettings();
        window = std::make_unique<IdleMainWindow>(starts);
        ASSERT_NE(window->CreateMainWindow(), nullptr);
        handle = window->GetSafeHwnd();
    }
    void TearDown() override {
        window.reset();
        DeleteSettings();
    }

    LRESULT Send(UINT message, WPARAM wParam = 0, LPARAM lParam = 0) {
        return SendMessageW(handle, message, wParam, lParam);
    }
    void MouseAt(UINT message, POINT point) { Send(message, 0, MAKELPARAM(point.x, point.y)); }

    int starts = 0;
    std::unique_ptr<IdleMainWindow> window;
    HWND handle = nullptr;
};

TEST_F(MainWindowTest, StartsTheProgramInItsCorner) {
    EXPECT_TRUE(SameRect(WindowRect(handle), CornerRect(WorkArea())));
    wchar_t title[32] = {};
    GetWindowTextW(handle, title, 32);
    EXPECT_STREQ(title, L"DIGITAL");
    // Layered from its first paint on.
    support::PumpUntil(
        [&] { return (GetWindowLongPtrW(handle, GWL_EXSTYLE) & WS_EX_LAYERED) != 0; }, 5s);
    const LONG_PTR exStyle = GetWindowLongPtrW(handle, GWL_EXSTYLE);
    for (const LONG_PTR bit :
         {LONG_PTR{WS_EX_TOOLWINDOW}, LONG_PTR{WS_EX_LAYERED}, LONG_PTR{WS_EX_TOPMOST}})
        EXPECT_EQ(exStyle & bit, bit) << std::hex << bit;
    EXPECT_EQ(GetWindowLongPtrW(handle, GWL_STYLE) & WS_POPUP, WS_POPUP);

    // The start-up checks and the reconnect, in this order, then the sensor server once.
    EXPECT_EQ(window->QueuedTasks(), (std::vector<int>{kStartupSoftwareCheckTask, kReconnectTask,
                                                       kStartupFirmwareCheckTask}));
    EXPECT_EQ(starts, 1);
    EXPECT_TRUE(window->TrayIconShown());
    EXPECT_TRUE(support::TrayIconExists(handle));
    EXPECT_EQ(ReadSetting(L"led_switch"), 1);
}

TEST_F(MainWindowTest, RoutesCommandsAndDeviceChangesToTheWorker) {
    window->QueuedTasks();
    struct Row {
        UINT message;
        WPARAM wParam;
        std::vector<int> queued;
    };
    // The whole wParam is compared: a notification code in the high word is another command.
    const Row rows[] = {
        {WM_COMMAND, DeviceMainDlg::kFirmwareCheckCommand, {kFirmwareCheckTask}},
        {WM_COMMAND, DeviceMainDlg::kSoftwareCheckCommand, {kSoftwareCheckTask}},
        {WM_COMMAND, MAKEWPARAM(DeviceMainDlg::kFirmwareCheckCommand, 1), {}},
        {WM_COMMAND, kTrayVersionCommand, {}},
        {WM_COMMAND, kTrayDeviceCountCommand, {}},
        {WM_DEVICECHANGE, DBT_DEVICEARRIVAL, {kReconnectTask}},
        {WM_DEVICECHANGE, DBT_DEVICEREMOVECOMPLETE, {kReconnectTask}},
        {WM_DEVICECHANGE, DBT_DEVNODES_CHANGED, {}},
    };
    // A USB interface of the display (not its vendor interface): one reconnect.
    std::vector<BYTE> record(sizeof(DEV_BROADCAST_DEVICEINTERFACE_W) + 512);
    auto* broadcast = reinterpret_cast<DEV_BROADCAST_DEVICEINTERFACE_W*>(record.data());
    broadcast->dbcc_size = static_cast<DWORD>(record.size());
    broadcast->dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
    wcscpy(broadcast->dbcc_name, L"\\\\?\\usb#vid_3e5b&pid_6c21#5&1&0#{a5dcbf10-6530-11d2-"
                                 L"901f-00c04fb951ed}");
    for (const Row& row : rows) {
        const LPARAM lParam =
            row.message == WM_DEVICECHANGE ? reinterpret_cast<LPARAM>(broadcast) : 0;
        Send(row.message, row.wParam, lParam);
        EXPECT_EQ(window->QueuedTasks(), row.queued) << row.message << " " << row.wParam;
    }
}

// Real input: a press that no control takes moves the window through the system's own
// loop, which ends with the real release.
TEST_F(MainWindowTest, TracksTheCloseRectangleAndHidesOnItsClick) {
    struct Row {
        POINT point;
        int hover;
    };
    // Right and bottom edges lie outside.
    const Row rows[] = {{{300, 30}, 1}, {{294, 30}, 0}, {{295, 25}, 1}, {{313, 30}, 0},
                        {{300, 42}, 0}, {{312, 41}, 1}, {{170, 200}, 0}};
    for (const Row& row : rows) {
        ShowWindow(handle, SW_SHOWNOACTIVATE);
        const RECT corner = WindowRect(handle);
        const POINT screen{corner.left + row.point.x, corner.top + row.point.y};
        support::SendMouse(screen, 0);
        EXPECT_TRUE(support::PumpUntil([&] { return window->Hover() == row.hover; }, 5s))
            << row.point.x << "," << row.point.y;
        support::SendMouse(screen, MOUSEEVENTF_LEFTDOWN);
        support::SendMouse(screen, MOUSEEVENTF_LEFTUP);
        const bool hides = row.hover == 1;
        EXPECT_TRUE(
            support::PumpUntil([&] { return (IsWindowVisible(handle) == FALSE) == hides; }, 5s))
            << row.point.x << "," << row.point.y;
        // Nothing more to come: a hide that came late would show here.
        support::PumpUntil([] { return false; }, 200ms);
        EXPECT_EQ(IsWindowVisible(handle) == FALSE, hides) << row.point.x << "," << row.point.y;
        EXPECT_TRUE(SameRect(WindowRect(handle), corner));
    }
}

TEST_F(MainWindowTest, WatchdogTimerChecksTwelveTimes) {
    // The starter gives no process, so every tick of the schedule starts another.
    for (int tick = 0; tick < 15; ++tick)
        Send(WM_TIMER, DeviceMainDlg::kWatchdogTimer);
    EXPECT_EQ(starts, 1 + 12);
}

TEST_F(MainWindowTest, TrayTimerAndRestartedNotificationAreaBringTheIconBack) {
    const UINT taskbarCreated = RegisterWindowMessageW(L"TaskbarCreated");
    struct Row {
        const char* what;
        UINT message;
        WPARAM wParam;
    };
    const Row rows[] = {{"timer 200", WM_TIMER, DeviceMainDlg::kTrayRetryTimer},
                        {"TaskbarCreated", taskbarCreated, 0}};
    for (const Row& row : rows) {
        // The notification area forgets the icon, and the window was moved away.
        NOTIFYICONDATAW record{};
        record.cbSize = sizeof(record);
        record.hWnd = handle;
        record.uID = TrayIcon::kIconId;
        ASSERT_TRUE(Shell_NotifyIconW(NIM_DELETE, &record)) << row.what;
        MoveWindow(handle, 1300, 100, 340, 250, FALSE);

        Send(row.message, row.wParam);
        EXPECT_TRUE(support::TrayIconExists(handle)) << row.what;
        EXPECT_TRUE(window->TrayIconShown()) << row.what;
        if (row.message == WM_TIMER) {
            EXPECT_TRUE(SameRect(WindowRect(handle), CornerRect(WorkArea())));
        }
    }
}

TEST_F(MainWindowTest, TrayClickShowsTheHiddenWindowInItsCorner) {
    ShowWindow(handle, SW_HIDE);
    MoveWindow(handle, 1300, 100, 340, 250, FALSE);
    // Download progress shares the message, with 0 where the tray names its icon.
    for (const LPARAM progress : {0, 50, 100, WM_LBUTTONDOWN})
        EXPECT_EQ(Send(TrayIcon::kCallbackMessage, 0, progress), 0);
    EXPECT_FALSE(IsWindowVisible(handle));
    Send(TrayIcon::kCallbackMessage, TrayIcon::kIconId, WM_LBUTTONDOWN);
    EXPECT_TRUE(IsWindowVisible(handle));
    EXPECT_TRUE(SameRect(WindowRect(handle), CornerRect(WorkArea())));
}

// The version checks against the local update server, run on the test thread with the window
// idle: only a version gives an answer, and the firmware's digits are hexadecimal.
TEST(MainWindowUpdateCheck, OnlyAVersionGetsAnAnswer) {
    Veneer::Manager::SetInstance(GetModuleHandleW(nullptr));
    DeleteSettings();
    support::ResetDisplays();
    support::UpdateServer server;
    ASSERT_TRUE(server.Start());
    // Test builds read the server's address from a file beside the program.
    const std::filesystem::path addressFile =
        std::filesystem::path(ProgramFolder()) / L"update-server.txt";
    std::ofstream(addressFile) << "http://127.0.0.1:" << server.Port() << "\n";

    struct Row {
        const char* what;
        int kind;
        bool always;
        std::string body;  // served as the version file
        const char* fault; // a fault mode for it, or null
        int display;       // firmware the display reports; -1 no display
        int answer;        // the flag posted, -1 none
    };
    const std::string megabyte(1 << 20, '1');
    const Row rows[] = {
        {"newer software", kSoftwareKind, false, "1.0.0.4", nullptr, -1, 1},
        {"same software, asked", kSoftwareKind, true, "1.0.0.3", nullptr, -1, 0},
        {"same software, at start", kSoftwareKind, false, "1.0.0.3", nullptr, -1, -1},
        {"fewer parts", kSoftwareKind, false, "1.1", nullptr, -1, 1},
        {"line end", kSoftwareKind, true, "1.0.0.4\n", nullptr, -1, -1},
        {"error page", kSoftwareKind, true, "", "not-found", -1, -1},
        {"a megabyte", kSoftwareKind, true, megabyte, nullptr, -1, -1},
        {"endless", kSoftwareKind, true, "", "endless", -1, -1},
        {"newer firmware", kFirmwareKind, true, "107", nullptr, 0x0106, 1},
        {"same firmware", kFirmwareKind, true, "106", nullptr, 0x0106, 0},
        {"hex digit firmware", kFirmwareKind, true, "106", nullptr, 0x010A, 0},
        {"no display", kFirmwareKind, true, "107", nullptr, -1, 0},
        {"firmware not a number", kFirmwareKind, true, "1.0.7", nullptr, 0x0106, -1},
    };
    for (const Row& row : rows) {
        const std::string folder =
            row.kind == kSoftwareKind ? "/panel-q7/Q7X/software/" : "/panel-q7/Q7X/firmware/";
        server.Put(folder + "version", row.body);
        server.SetFaults(row.fault ? folder + "version " + row.fault + "\n" : "");
        support::ResetDisplays();
        if (row.display >= 0) {
            simdisplay::Interface display = support::DisplayAt(support::kDisplayPathA);
            display.firmwareVersion = static_cast<unsigned short>(row.display);
            simdisplay::Attach(display);
        }
        ReconnectDisplays(DisplayLink::Instance());

        int starts = 0;
        IdleMainWindow window(starts);
        ASSERT_NE(window.CreateMainWindow(), nullptr);
        if (row.kind == kSoftwareKind)
            window.CheckSoftwareVersion(row.always);
        else
            window.CheckFirmwareVersion(row.always);
        MSG result{};
        const bool posted = PeekMessageW(&result, window.GetSafeHwnd(), kUpdateCheckResultMessage,
                                         kUpdateCheckResultMessage, PM_REMOVE) != FALSE;
        EXPECT_EQ(posted ? static_cast<int>(result.lParam) : -1, row.answer) << row.what;
        if (posted) {
            EXPECT_EQ(static_cast<int>(result.wParam), row.kind) << row.what;
        }
    }
    std::filesystem::remove(addressFile);
    support::ResetDisplays();
    DeleteSettings();
}

// A layered window lets clicks through where it is fully transparent: the backgrounds must
// hold some alpha in the close rectangle and wherever else a press may land.
TEST(MainWindowSkin, BackgroundsTakeClicksWhereTheyMustLand) {
    const RECT clickable[] = {DeviceMainDlg::kCloseRect, {20, 60, 320, 230}};
    for (const wchar_t* name : {L"img_cpu_bkg5.png", L"img_cpu_bkg6.png"}) {
        Gdiplus::Bitmap image((SkinsFolder() + name).c_str());
        ASSERT_EQ(image.GetLastStatus(), Gdiplus::Ok) << name;
        EXPECT_EQ(image.GetWidth(), 340u);
        EXPECT_EQ(image.GetHeight(), 250u);
        int transparent = 0;
        for (const RECT& area : clickable)
            for (LONG y = area.top; y < area.bottom; ++y)
                for (LONG x = area.left; x < area.right; ++x) {
                    Gdiplus::Color pixel;
                    image.GetPixel(x, y, &pixel);
                    transparent += pixel.GetA() == 0 ? 1 : 0;
                }
        EXPECT_EQ(transparent, 0) << name;
    }
}

// Only small screens make the process DPI-aware; either side below the mark is small.
TEST(ProcessStartup, DpiAwarenessOnlyOnSmallScreens) {
    struct Row {
        int width;
        int height;
        bool aware;
    };
    const Row rows[] = {{1366, 768, true},  {1920, 1080, false}, {1400, 768, true},
                        {1399, 800, true},  {1400, 800, false},  {2560, 1440, false},
                        {1280, 1024, true}, {1600, 799, true}};
    for (const Row& row : rows)
        EXPECT_EQ(NeedsDpiAwareness(row.width, row.height), row.aware)
            << row.width << " x " << row.height;
}

// The stored LED switch is made 1 when it reads 0; the other settings are only read.
TEST(MainWindowSettings, LedSwitchIsEnforcedAtStartUp) {
    Veneer::Manager::SetInstance(GetModuleHandleW(nullptr));
    struct Row {
        const wchar_t* stored; // null: no value
        int after;
    };
    const Row rows[] = {{nullptr, 1}, {L"0", 1}, {L"1", 1}, {L"2", 2}, {L"x", 1}};
    for (const Row& row : rows) {
        DeleteSettings();
        if (row.stored) {
            ReadSetting(L"led_switch"); // creates the key
            WriteSetting(L"led_switch", row.stored);
        }
        int starts = 0;
        {
            IdleMainWindow window(starts);
            ASSERT_NE(window.CreateMainWindow(), nullptr);
        }
        EXPECT_EQ(ReadSetting(L"led_switch"), row.after) << (row.stored ? row.stored : L"none");
    }
    DeleteSettings();
}

} // namespace
