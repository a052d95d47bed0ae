/*
 * Keeps the window's notification-area icon and reacts to its callback. AddTrayIcon fills one
 * NOTIFYICONDATAW record and adds it. RemoveTrayIcon deletes the entry using that same record, and
 * the destructor does the same, so the record's hIcon also serves as the shown flag. OnTrayNotify
 * sends a left click to ShowAtCorner and a right click to a popup menu built from TrayMenuItems;
 * the menu's choices come back as the window's WM_COMMAND.
 */
#include "TrayIcon.h"

#include "Version.h"

#include <veneer/CString.h>
#include <veneer/MRender.h>

#include <algorithm>
#include <iterator>

#ifndef _WIN64
// The shipped 32-bit program hands the system the full record.
static_assert(sizeof(NOTIFYICONDATAW) == 956);
#endif

namespace {

using UniqueMenu = Veneer::UniqueResource<HMENU, DestroyMenu>;

constexpr wchar_t kTip[] = L"TEMP";
constexpr int kWindowWidth = 340;
constexpr int kWindowHeight = 250;
constexpr int kCornerMargin = 3;

// Brings the window forward, shows it through the caller's show operation, paints it at once and
// raises it. The move to the corner comes last, so each left click puts the window back at the
// corner, wherever it had been dragged.
void ShowAtCorner(HWND window, const std::function<void(int)>& showWindow) {
    SetForegroundWindow(window);
    showWindow(SW_SHOWNORMAL);
    UpdateWindow(window);
    BringWindowToTop(window);
    MoveToCorner(window);
}

// The menu is built afresh on each right click, so the device count is current. It is destroyed
// when TrackPopupMenu returns; if creation fails, nothing is shown.
void RunTrayMenu(HWND window, int deviceCount) {
    const UniqueMenu menu(CreatePopupMenu());
    if (!menu)
        return;
    for (const TrayMenuItem& item : TrayMenuItems(deviceCount))
        AppendMenuW(menu.Get(), MF_STRING, item.id, item.text.c_str());
    POINT cursor{};
    GetCursorPos(&cursor);
    // Without the foreground the menu would not close on a click elsewhere.
    SetForegroundWindow(window);
    TrackPopupMenu(menu.Get(), TPM_RIGHTBUTTON, cursor.x, cursor.y, 0, window, nullptr);
}

} // namespace

TrayIcon::TrayIcon() {
    m_record.cbSize = sizeof(m_record);
}

TrayIcon::~TrayIcon() {
    RemoveTrayIcon();
}

void TrayIcon::AddTrayIcon(HWND window, const std::wstring& iconFile) {
    // A held icon is replaced: the system keeps its own copy of what it shows.
    m_icon.Reset(Veneer::MRender::LoadIconFromFile(Veneer::CString(iconFile.c_str())));
    m_record.hWnd = window;
    m_record.uID = kIconId;
    m_record.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
    m_record.uCallbackMessage = kCallbackMessage;
    m_record.hIcon = m_icon.Get();
    // Copies kTip together with its terminator into szTip, which holds 128 characters.
    std::copy(std::begin(kTip), std::end(kTip), m_record.szTip);
    Shell_NotifyIconW(NIM_ADD, &m_record);
}

// hIcon is cleared before the delete, so Shown turns false at once. A second call, such as the
// destructor's, then returns TRUE without asking the system. The owned icon is released only after
// the system has dropped the entry.
BOOL TrayIcon::RemoveTrayIcon() {
    if (!m_record.hIcon)
        return TRUE;
    m_record.hIcon = nullptr;
    const BOOL removed = Shell_NotifyIconW(NIM_DELETE, &m_record);
    m_icon.Reset();
    return removed;
}

bool TrayIcon::Shown() const {
    return m_record.hIcon != nullptr;
}

// Example: a work area ending at right 1920 and bottom 1040 gives left 1577, top 787, right 1917,
// bottom 1037.
RECT CornerRect(const RECT& workArea) {
    return {workArea.right - kWindowWidth - kCornerMargin,
            workArea.bottom - kWindowHeight - kCornerMargin, workArea.right - kCornerMargin,
            workArea.bottom - kCornerMargin};
}

void MoveToCorner(HWND window) {
    RECT workArea{};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &workArea, 0);
    const RECT corner = CornerRect(workArea);
    MoveWindow(window, corner.left, corner.top, corner.right - corner.left,
               corner.bottom - corner.top, TRUE);
}

std::vector<TrayMenuItem> TrayMenuItems(int deviceCount) {
    // With deviceCount 2 the middle item reads "2 Device".
    return {{kTrayVersionCommand, std::wstring(L"Version: ") + kProgramVersion},
            {kTrayDeviceCountCommand, std::to_wstring(deviceCount) + L" Device"},
            {kTrayExitCommand, L"Exit"}};
}

LRESULT OnTrayNotify(HWND window, LPARAM lParam, int deviceCount,
                     const std::function<void(int)>& showWindow) {
    switch (lParam) {
    case WM_LBUTTONDOWN:
        ShowAtCorner(window, showWindow);
        break;
    case WM_RBUTTONUP:
        RunTrayMenu(window, deviceCount);
        break;
    default:
        break;
    }
    return 0;
}
