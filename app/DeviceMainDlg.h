#pragma once

#include "TrayIcon.h"
#include "device/CThreadBasic.h"
#include "device/DeviceWorker.h"
#include "device/SensorServer.h"
#include "update/DownloadClient.h"

#include <veneer/CPoint.h>
#include <veneer/CRect.h>
#include <veneer/MDialog.h>

#include <windows.h>

#include <mutex>
#include <string>

namespace Veneer {
class MPicture;
}

// The program's one window: the "DIGITAL" temperature window in the corner of the work area, the
// owner of the tray icon and of the device worker. Its OnInitDialog starts the whole program; the
// library draws the window, this class gives it its behaviour.
class DeviceMainDlg : public Veneer::MDialog, public CThreadBasic {
public:
    // Timers of the window.
    static constexpr UINT kHideTimer = 100;
    static constexpr UINT kTrayRetryTimer = 200;
    static constexpr UINT kWatchdogTimer = 300;
    static constexpr UINT kTrayRetryMs = 10000;
    static constexpr UINT kWatchdogMs = 5000;
    // Commands of the tray menu and of other senders.
    static constexpr WPARAM kExitCommand = 100;
    static constexpr WPARAM kFirmwareCheckCommand = 101;
    static constexpr WPARAM kSoftwareCheckCommand = 102;
    static constexpr UINT kCloseButtonId = 31;
    static constexpr Veneer::CRect kCloseRect{295, 25, 313, 42};

    // The worker and the sensor-server watchdog; the watchdog starts its sensor server with the
    // given starter (the one beside the program by default).
    DeviceMainDlg();
    explicit DeviceMainDlg(SensorServerWatchdog::Starter startSensorServer);
    ~DeviceMainDlg() override;

    LRESULT OnWindowMessage(UINT message, WPARAM wParam, LPARAM lParam) override;
    BOOL OnInitDialog() override;
    void InitUI(Veneer::CRect client) override;
    void UISize(Veneer::CRect client) override;
    LRESULT OnMessage(UINT id, UINT event, WPARAM value, LPARAM extra) override;
    BOOL OnMouseMove(UINT keys, Veneer::CPoint point) override;
    BOOL OnLButtonDown(UINT keys, Veneer::CPoint point) override;
    BOOL OnLButtonUp(UINT keys, Veneer::CPoint point) override;
    void OnTimer(UINT id) override;

    // Creates the window in the corner of the work area, which starts the program, and runs
    // it modally; the end code.
    UINT RunMainWindow();
    // The creation alone.
    HWND CreateMainWindow();

    // The answer to a version check, on the window thread: tells the user and, when a newer
    // version is taken, queues its download. kind 1 software, 2 firmware; flag 1 newer.
    LRESULT OnUpdateCheckResult(int kind, int flag);

    // The worker's update tasks: version checks that always report (3, 4) or only a newer
    // version (5, 6), and the download, unpacking and start of an accepted update (7, 8).
    void CheckSoftwareVersion(bool alwaysReport);
    void CheckFirmwareVersion(bool alwaysReport);
    void DownloadAndRunUpdate(int kind);

    // What the worker is asked to do, from any thread.
    void QueueTask(int code);
    TaskQueue& Tasks() { return m_worker.Tasks(); }
    bool TrayIconShown() const { return m_tray.Shown(); }
    int Hover() const { return m_hover; }

protected:
    void Run() override;

private:
    DeviceWorker::TaskTable UpdateTasks();
    void InvalidateClient();
    void AddTrayIcon();
    void ShowInCorner();
    bool StopRequested() const;
    // The body of a version or hash file, empty when there is none.
    std::wstring FetchSmallFile(const std::wstring& url);
    void PostCheckResult(int kind, bool newer, bool alwaysReport);

    // The task queue and the sensor block fields live in the worker.
    DeviceWorker m_worker;
    Veneer::MPicture* m_close_button = nullptr;
    // Archive downloads; it remembers the last progress posted to the window.
    DownloadClient m_download_client;
    RECT m_close_rect{};
    int m_hover = 0;
    int m_led_switch = 1;
    int m_device_type = 0;
    int m_tempe_type = 0;
    std::wstring m_software_url;
    std::wstring m_software_version;
    std::wstring m_firmware_url;
    // Written by the worker's checks and read by the window thread's prompts; the version the
    // user took is kept apart, so the download is of what the prompt showed.
    std::mutex m_version_lock;
    std::wstring m_latest_software;
    std::wstring m_latest_firmware;
    std::wstring m_accepted_software;
    std::wstring m_accepted_firmware;
    bool m_prompt_open = false;
    TrayIcon m_tray;
    SensorServerWatchdog m_watchdog;
    // Sent to every top-level window when the notification area starts again.
    const UINT m_taskbar_created;
};
