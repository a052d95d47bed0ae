#pragma once

#include "TrayIcon.h"

#include <windows.h>
#include <shellapi.h>

namespace support {

// Whether the notification area holds the program's icon of the window: only an
// existing icon can be modified, and this works from any process.
inline bool TrayIconExists(HWND window) {
    NOTIFYICONDATAW probe{};
    probe.cbSize = sizeof(probe);
    probe.hWnd = window;
    probe.uID = TrayIcon::kIconId;
    return Shell_NotifyIconW(NIM_MODIFY, &probe) != FALSE;
}

} // namespace support
