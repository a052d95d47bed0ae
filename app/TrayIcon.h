#pragma once

// The main window's icon in the notification area, the right-click menu that
// hangs off it, and the window's place in the corner of the work area.

#include <veneer/Handles.h>

#include <windows.h>
#include <shellapi.h>

#include <functional>
#include <string>
#include <vector>

// The tray menu's command ids, as they arrive in the window's WM_COMMAND.
inline constexpr UINT kTrayVersionCommand = 203;
inline constexpr UINT kTrayDeviceCountCommand = 202;
inline constexpr UINT kTrayExitCommand = 100;

// The icon record of one window. A non-null hIcon in the record means the icon
// is shown; the icon handle itself is owned here and lives as long as it is
// shown, so re-adding the icon does not leak the previous one.
class TrayIcon {
public:
    static constexpr UINT kIconId = 109;
    static constexpr UINT kCallbackMessage = 0x69A;

    TrayIcon();
    ~TrayIcon();
    TrayIcon(const TrayIcon&) = delete;
    TrayIcon& operator=(const TrayIcon&) = delete;

    // Adds the icon loaded from the file, with the tip "TEMP". An icon that does
    // not load is added all the same; the record then holds no icon, so later
    // removals leave it alone.
    void AddTrayIcon(HWND window, const std::wstring& iconFile);
    // TRUE when no icon is held; otherwise the system's answer to the removal.
    BOOL RemoveTrayIcon();
    bool Shown() const;
    // The record as last handed to the system.
    const NOTIFYICONDATAW& Record() const noexcept { return m_record; }

private:
    NOTIFYICONDATAW m_record{};
    Veneer::UniqueIcon m_icon;
};

// The window's rectangle, 340 x 250, 3 pixels in from the work area's bottom-right corner.
RECT CornerRect(const RECT& workArea);
// Moves and repaints the window at the corner of the current work area.
void MoveToCorner(HWND window);

struct TrayMenuItem {
    UINT id;
    std::wstring text;
};
// The tray menu, top to bottom: the version, the number of displays, Exit.
std::vector<TrayMenuItem> TrayMenuItems(int deviceCount);

// Handles the tray callback message for the window: a left click brings the
// window back to its corner (showWindow is the window's own show operation and
// is always called), a right click runs the tray menu. Every other value (the
// download progress shares the message) is ignored. Always returns 0.
LRESULT OnTrayNotify(HWND window, LPARAM lParam, int deviceCount,
                     const std::function<void(int)>& showWindow);
