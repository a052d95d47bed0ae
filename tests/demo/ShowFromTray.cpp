// Clicks Thermolink's icon in the notification area, as a user does to bring its window
// up. Under Wine the icons sit in a small tray window of their own; where there is none,
// the notification area's message for a left click is posted to the window instead.
//   ShowFromTray.exe   exit code 0 once the window is visible, 1 otherwise

#include <windows.h>

#include <cstdio>

namespace {

constexpr UINT kTrayCallbackMessage = 0x69A;
constexpr UINT kTrayIconId = 109;

void ClickAt(POINT point) {
    SetCursorPos(point.x, point.y);
    INPUT clicks[2] = {};
    clicks[0].type = clicks[1].type = INPUT_MOUSE;
    clicks[0].mi.dwFlags = MOUSEEVENTF_LEFTDOWN;
    clicks[1].mi.dwFlags = MOUSEEVENTF_LEFTUP;
    SendInput(2, clicks, sizeof(INPUT));
}

bool WaitVisible(HWND window) {
    for (int i = 0; i < 50 && !IsWindowVisible(window); ++i)
        Sleep(100);
    return IsWindowVisible(window) != FALSE;
}

} // namespace

int main() {
    const HWND window = FindWindowW(nullptr, L"DIGITAL");
    if (!window) {
        std::fprintf(stderr, "ShowFromTray: Thermolink's window was not found\n");
        return 1;
    }
    if (const HWND tray = FindWindowW(L"__winex11_standalone_tray", nullptr)) {
        RECT icons{};
        GetWindowRect(tray, &icons);
        // Ours is the first icon: a square at the left end.
        const LONG size = icons.bottom - icons.top;
        ClickAt({icons.left + size / 2, icons.top + size / 2});
        if (WaitVisible(window)) {
            std::printf("clicked the tray icon: the window is up\n");
            return 0;
        }
    }
    PostMessageW(window, kTrayCallbackMessage, kTrayIconId, WM_LBUTTONDOWN);
    if (WaitVisible(window)) {
        std::printf("asked the window up as the tray icon's click does\n");
        return 0;
    }
    std::fprintf(stderr, "ShowFromTray: the window did not come up\n");
    return 1;
}
