#pragma once

#include <veneer/CRect.h>
#include <veneer/MObject.h>
#include <veneer/MWindow.h>
#include <veneer/PaintManager.h>

#include <windows.h>

namespace support {

// A bare dialog for renderer tests: a popup window that owns a PaintManager,
// hands it the window's messages and its top-level controls' change
// notifications, and reports itself as a dialog. The window ends with the
// object, before the manager, so no message reaches a destroyed manager.
class ManagerHost : public Veneer::MWindow, public Veneer::MObject {
public:
    ManagerHost() = default;
    ManagerHost(const ManagerHost&) = delete;
    ManagerHost& operator=(const ManagerHost&) = delete;
    ~ManagerHost() override { DestroyWindow(); }

    // A popup on the test's display; shown without activation when visible.
    HWND CreateHost(Veneer::CRect rect = Veneer::CRect(0, 0, 320, 240), bool visible = true,
                    DWORD exStyle = 0) {
        const HWND window = Create(nullptr, L"ManagerHost", WS_POPUP, exStyle, rect);
        if (window && visible)
            ::ShowWindow(window, SW_SHOWNOACTIVATE);
        return window;
    }

    const wchar_t* GetWindowClassName() override { return L"VeneerManagerHost"; }
    const wchar_t* GetClassNameW() override { return L"MDialog"; }

    BOOL OnInitDialog() override {
        manager.Init(GetSafeHwnd(), this);
        return TRUE;
    }
    LRESULT OnWindowMessage(UINT message, WPARAM wParam, LPARAM lParam) override {
        if (const LRESULT result = manager.OnWindowMessage(message, wParam, lParam))
            return result;
        return MWindow::OnWindowMessage(message, wParam, lParam);
    }
    BOOL PreTranslateMessage(MSG* message) override {
        return manager.PreTranslateMessage(message) ? TRUE : FALSE;
    }
    void OnDestroyMessage(HWND window) override { manager.OnDestroyMessage(window); }
    LRESULT OnControlUpdate(Veneer::CRect area, int erase, Veneer::MControl* control) override {
        return manager.OnControlUpdate(area, erase, control);
    }

    Veneer::PaintManager manager;
};

} // namespace support
