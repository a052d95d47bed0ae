/*
 * Gives the main window its behaviour on top of the UI library's dialog. The constructor ties the
 * worker to the task table from UpdateTasks, the archive download client to StopRequested and the
 * watchdog to its starter. OnInitDialog loads the stored settings, registers the logon task,
 * starts the watchdog, tray icon and device notifications, and builds the update addresses. It
 * then starts the worker and queues the start-up checks and the reconnect. After that, messages,
 * clicks and timers either act on the window and tray icon or hand work to the worker through
 * QueueTask.
 */
#include "DeviceMainDlg.h"

#include "AppFolders.h"
#include "Settings.h"
#include "StartupTask.h"
#include "Version.h"
#include "device/DeviceNotifications.h"
#include "device/DisplayLink.h"
#include "device/TaskQueue.h"
#include "update/UpdateServerAddress.h"
#include "update/VersionCheck.h"

#include <veneer/MPicture.h>

#include <dbt.h>
#include <imm.h>
#include <windows.h>

#include <utility>

namespace {

// A popup with no frame; the tool-window style keeps it off the taskbar, so the tray icon is the
// way to reach it.
constexpr DWORD kMainWindowStyle = WS_POPUP | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN;
constexpr DWORD kMainWindowExStyle = WS_EX_TOOLWINDOW;
constexpr UINT kWorkerIntervalMs = 16;
constexpr UINT kWindowIconResource = 107;
constexpr wchar_t kTrayIconFile[] = L"Thermolink.ico";
constexpr wchar_t kCloseButtonImage[] = L"img_btn_close.png";
// Appended to the server base in OnInitDialog; the trailing slash lets the version file name
// follow directly.
constexpr wchar_t kSoftwarePath[] = L"/panel-q7/Q7X/software/";
constexpr wchar_t kFirmwarePath[] = L"/panel-q7/Q7X/firmware/";

RECT WorkArea() {
    RECT work{};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    return work;
}

// The window stays out of the input method's way: it takes no text.
void SwitchInputMethodOff(HWND window) {
    // ImmGetContext gives nothing when the window has no context, so only an obtained one is
    // closed and released; the association is dropped either way.
    if (const HIMC context = ImmGetContext(window)) {
        ImmSetOpenStatus(context, FALSE);
        ImmReleaseContext(window, context);
    }
    ImmAssociateContext(window, nullptr);
}

} // namespace

DeviceMainDlg::DeviceMainDlg() : DeviceMainDlg([] { return StartSensorServer(ModuleFolder()); }) {}

// RegisterWindowMessageW returns 0 on failure, which OnWindowMessage tests before matching this
// message.
DeviceMainDlg::DeviceMainDlg(SensorServerWatchdog::Starter startSensorServer)
    : m_worker(*this, *this, UpdateTasks()), m_download_client([this] { return StopRequested(); }),
      m_watchdog(std::move(startSensorServer)),
      m_taskbar_created(RegisterWindowMessageW(L"TaskbarCreated")) {}

// The worker uses this object until its thread has ended.
DeviceMainDlg::~DeviceMainDlg() {
    Stop();
}

// The window starts hidden, as at logon: the tray icon brings it up.
UINT DeviceMainDlg::RunMainWindow() {
    CreateMainWindow();
    return ShowModal(SW_HIDE);
}

HWND DeviceMainDlg::CreateMainWindow() {
    return Create(nullptr, L"DIGITAL", kMainWindowStyle, kMainWindowExStyle,
                  CornerRect(WorkArea()));
}

LRESULT DeviceMainDlg::OnWindowMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_DEVICECHANGE:
        // Only arrivals and completed removals are handed on; other device events go to the base
        // handler.
        if (wParam != DBT_DEVICEARRIVAL && wParam != DBT_DEVICEREMOVECOMPLETE)
            break;
        OnDeviceInterfaceEvent(reinterpret_cast<const DEV_BROADCAST_HDR*>(lParam),
                               static_cast<unsigned>(wParam), m_worker.Tasks());
        return 0;
    case TrayIcon::kCallbackMessage:
        // The notification area names the icon; download progress comes with 0.
        if (wParam == 0) {
            SetProgress(static_cast<int>(lParam), L"Downloading the update", Veneer::CRect());
            return 0;
        }
        // Any other icon notification is answered with the current device count and a way to show
        // or hide the window with a show command.
        return OnTrayNotify(GetSafeHwnd(), lParam, DisplayLink::Instance().DeviceCount(),
                            [this](int command) { ShowWindow(command); });
    case kUpdateCheckResultMessage:
        return OnUpdateCheckResult(static_cast<int>(wParam), static_cast<int>(lParam));
    case WM_COMMAND:
        if (wParam == kExitCommand) {
            // Ends at once: the worker, the sensor server and the library are left as they are.
            m_tray.RemoveTrayIcon();
            // ExitProcess runs no destructors, so the icon was taken away by hand just before.
            ExitProcess(0);
        }
        // Both tray commands queue the checks that report even when no newer version exists; the
        // message then also reaches the base handler.
        if (wParam == kFirmwareCheckCommand)
            QueueTask(kFirmwareCheckTask);
        else if (wParam == kSoftwareCheckCommand)
            QueueTask(kSoftwareCheckTask);
        break;
    default:
        // A restarted notification area has forgotten the icon.
        if (message == m_taskbar_created && m_taskbar_created != 0 && m_tray.Shown()) {
            m_tray.RemoveTrayIcon();
            AddTrayIcon();
            return 0;
        }
        break;
    }
    return MDialog::OnWindowMessage(message, wParam, lParam);
}

BOOL DeviceMainDlg::OnInitDialog() {
    MDialog::OnInitDialog();

    const AppSettings settings = LoadAppSettings();
    m_led_switch = settings.ledSwitch;
    m_device_type = settings.deviceType;
    m_tempe_type = settings.temperatureStyle;
    LoadBKImage(BackgroundImageFor(m_tempe_type));

    // The result is ignored: a failed registration leaves only a diagnostic line.
    RegisterStartupTask();
    m_watchdog.Start();

    // Only the first background follows the stored style.
    m_tempe_type = 0;
    AddTrayIcon();
    SetIcon(kWindowIconResource);
    // A single retry of the tray icon, ten seconds after start-up.
    SetTimer(kTrayRetryTimer, kTrayRetryMs, nullptr);
    SwitchInputMethodOff(GetSafeHwnd());
    RegisterDeviceNotifications(GetSafeHwnd());

    SetWindowPos(HWND_TOPMOST, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOMOVE | SWP_SHOWWINDOW);

    // Without a usable server address the checks have nothing to ask and end at once.
    if (const std::wstring server = UpdateServerBaseUrl(); !server.empty()) {
        m_software_url = server + kSoftwarePath;
        m_firmware_url = server + kFirmwarePath;
    }
    m_software_version = kProgramVersion;

    // Queued after the worker starts: the reconnect waits behind the software check, and the
    // firmware check behind the reconnect.
    Start(kWorkerIntervalMs, 1);
    QueueTask(kStartupSoftwareCheckTask);
    QueueTask(kReconnectTask);
    QueueTask(kStartupFirmwareCheckTask);
    // Every five seconds the watchdog looks at the worker's sensor block, until it asks for the
    // timer to stop.
    SetTimer(kWatchdogTimer, kWatchdogMs, nullptr);
    return TRUE;
}

void DeviceMainDlg::InitUI(Veneer::CRect client) {
    SetLayeredWindow(TRUE);
    EnableDrawInfo(TRUE);
    // The factory makes an MPicture for this class name, or nothing.
    m_close_button = static_cast<Veneer::MPicture*>(
        CreateArea(L"MPicture", kCloseButtonId, Veneer::CRect(), nullptr, 1, 1));
    // The factory may make nothing, so every use of the button is guarded.
    if (m_close_button)
        m_close_button->SetImage(kCloseButtonImage, 1);
    UISize(client);
}

void DeviceMainDlg::UISize(Veneer::CRect client) {
    // A client 10 pixels wide or narrower leaves the close rect as it was.
    if (client.Width() <= 10)
        return;
    // The close rect is fixed, not scaled with the client.
    m_close_rect = kCloseRect;
    if (m_close_button)
        m_close_button->SetRect(m_close_rect);
}

LRESULT DeviceMainDlg::OnMessage(UINT, UINT, WPARAM, LPARAM) {
    return 0;
}

BOOL DeviceMainDlg::OnMouseMove(UINT keys, Veneer::CPoint point) {
    const BOOL result = MDialog::OnMouseMove(keys, point);
    // 1 while the pointer is over the close rect; the window is repainted only when that changes,
    // not on every move.
    const int hover = PtInRect(&m_close_rect, point) ? 1 : 0;
    if (hover != m_hover) {
        m_hover = hover;
        InvalidateClient();
    }
    return result;
}

BOOL DeviceMainDlg::OnLButtonDown(UINT keys, Veneer::CPoint point) {
    const BOOL result = MDialog::OnLButtonDown(keys, point);
    // A click on the close rect hides the window and cancels any pending hide.
    if (PtInRect(&m_close_rect, point)) {
        KillTimer(kHideTimer);
        ShowWindow(SW_HIDE);
    }
    // Every click reloads the background for m_tempe_type, which OnInitDialog left at 0.
    LoadBKImage(BackgroundImageFor(m_tempe_type));
    InvalidateClient();
    return result;
}

BOOL DeviceMainDlg::OnLButtonUp(UINT keys, Veneer::CPoint point) {
    return MDialog::OnLButtonUp(keys, point);
}

void DeviceMainDlg::OnTimer(UINT id) {
    switch (id) {
    case kHideTimer:
        KillTimer(kHideTimer);
        ShowWindow(SW_HIDE);
        break;
    case kTrayRetryTimer:
        // The first icon may have come before the notification area was ready, as at logon.
        KillTimer(kTrayRetryTimer);
        m_tray.RemoveTrayIcon();
        AddTrayIcon();
        // After the retry the window is also moved back to its corner.
        MoveToCorner(GetSafeHwnd());
        break;
    case kWatchdogTimer:
        if (m_watchdog.Tick(m_worker.SensorBlock()) == SensorServerWatchdog::TickResult::StopTimer)
            KillTimer(kWatchdogTimer);
        break;
    default:
        break;
    }
}

void DeviceMainDlg::QueueTask(int code) {
    m_worker.QueueTask(code);
}

void DeviceMainDlg::Run() {
    m_worker.Run();
}

void DeviceMainDlg::InvalidateClient() {
    RECT client{};
    GetClientRect(&client);
    InvalidateRect(client, FALSE);
}

void DeviceMainDlg::ShowInCorner() {
    ShowWindow(SW_SHOWNORMAL);
    MoveToCorner(GetSafeHwnd());
}

void DeviceMainDlg::AddTrayIcon() {
    m_tray.AddTrayIcon(GetSafeHwnd(), SkinsFolder() + kTrayIconFile);
}
