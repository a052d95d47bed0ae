// A small dialog of the UI library: the program's background, a push button and
// the temperature read-out, which follows a value this example changes. The
// button heats the value up; a click on the close picture ends the dialog, and
// so does the end of --seconds (after the screenshot, when one is asked for).
//   VeneerExample [--seconds N] [--screenshot file.png]

#include <veneer/CPoint.h>
#include <veneer/CRect.h>
#include <veneer/MButton.h>
#include <veneer/MControl.h>
#include <veneer/MDialog.h>
#include <veneer/MPicture.h>
#include <veneer/Manager.h>
#include "support/Screenshot.h"

#include <windows.h>
#include <objidl.h>
#include <gdiplus.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cwchar>
#include <optional>
#include <string>

namespace {

using Clock = std::chrono::steady_clock;
using Veneer::CPoint;
using Veneer::CRect;

// The same size as the program's window.
constexpr int kWidth = 340;
constexpr int kHeight = 250;
constexpr UINT kHeatButton = 1;
constexpr UINT kClosePicture = 31;
// The same rectangles are given to the controls and, for the close picture, used to hit-test
// clicks in OnLButtonDown.
const CRect kHeatRect(138, 174, 202, 200);
const CRect kCloseRect(295, 25, 313, 42);
// Far from the renderer's own timer ids.
constexpr UINT_PTR kStepTimer = 1000;
// Four steps a second.
constexpr UINT kStepMs = 250;
constexpr UINT kButtonClicked = 2;

struct Options {
    std::optional<double> seconds;
    std::wstring screenshot;
};

// Every option takes a value; a name with no value, an unknown name, or a seconds value that is
// not wholly a positive number gives nullopt and the usage line: "2.5" is accepted, while "2s",
// "0" and NaN are not; a repeated option keeps its last value.
std::optional<Options> ParseOptions(int argc, wchar_t** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::wstring name = argv[i];
        if (i + 1 >= argc)
            return std::nullopt;
        const wchar_t* value = argv[++i];
        if (name == L"--seconds") {
            wchar_t* end = nullptr;
            const double seconds = std::wcstod(value, &end);
            if (end == value || *end != L'\0' || !(seconds > 0.0))
                return std::nullopt;
            options.seconds = seconds;
        } else if (name == L"--screenshot") {
            options.screenshot = value;
        } else {
            return std::nullopt;
        }
    }
    return options;
}

// The bottom-right corner of the work area, where the program's window sits.
CRect CornerRect() {
    RECT work{};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    // For a 1920 × 1040 work area this is (1577, 787, 1917, 1037).
    return CRect(work.right - kWidth - 3, work.bottom - kHeight - 3, work.right - 3,
                 work.bottom - 3);
}

class ExampleDialog : public Veneer::MDialog {
public:
    explicit ExampleDialog(Options options) : m_options(std::move(options)) {}

    void InitUI(CRect) override {
        LoadBKImage(L"img_cpu_bkg5.png");
        SetLayeredWindow(1);
        EnableDrawInfo(1);
        if (auto* heat = static_cast<Veneer::MButton*>(
                CreateControl(L"MButton", kHeatButton, kHeatRect, L"Heat", 1, 1))) {
            heat->SetImage(L"img_button.png", 4);
            heat->SetTextColor(Gdiplus::Color(0xFFE4E9F2));
        }
        if (auto* close = static_cast<Veneer::MPicture*>(
                CreateArea(L"MPicture", kClosePicture, kCloseRect, nullptr, 1, 1)))
            close->SetImage(L"img_btn_close.png", 1);
        // Step and OnTimer both measure from this moment.
        m_started = Clock::now();
        // The first value is set before the first tick, 250 ms later.
        Step();
        SetTimer(kStepTimer, kStepMs, nullptr);
    }

    LRESULT OnMessage(UINT id, UINT event, WPARAM, LPARAM) override {
        // Each click adds 15 degrees, which Step then lets fade.
        if (id == kHeatButton && event == kButtonClicked) {
            m_boost += 15.0;
            std::wprintf(L"Heat: +15 degrees\n");
        }
        return 0;
    }

    BOOL OnLButtonDown(UINT, CPoint point) override {
        // The close picture is hit-tested by its rectangle here, on every left click in the
        // dialog.
        if (kCloseRect.PtInRect(point))
            DoClose();
        return FALSE;
    }

    void OnTimer(UINT id) override {
        if (id != kStepTimer)
            return;
        Step();
        const double elapsed = std::chrono::duration<double>(Clock::now() - m_started).count();
        if (m_options.seconds && elapsed >= *m_options.seconds) {
            // The timer is killed first, so a later tick cannot save the screenshot again; the
            // screenshot is taken before DoOK, while the window is still on screen.
            KillTimer(kStepTimer);
            SaveScreenshot();
            DoOK();
        }
    }

private:
    // A slow swing between about 40 and 70 degrees, plus whatever the button added.
    void Step() {
        const double seconds = std::chrono::duration<double>(Clock::now() - m_started).count();
        // The boost decays before it is added: a click's 15 shows as 14.25 at the next step, and
        // about 9 after ten steps.
        m_boost *= 0.95;
        // The swing repeats every 6π, about 18.8 s.
        const double temperature = 55.0 + 15.0 * std::sin(seconds / 3.0) + m_boost;
        Veneer::Manager::SetCPUTemp(static_cast<float>(temperature));
        RECT client{};
        GetClientRect(&client);
        // The whole client area is invalidated without erasing; the repaint comes later from the
        // message loop.
        InvalidateRect(CRect(client), FALSE);
    }

    void SaveScreenshot() {
        if (m_options.screenshot.empty())
            return;
        RECT window{};
        GetWindowRect(&window);
        // The capture is of the window's rectangle on the screen.
        if (support::SaveScreenPng(window, m_options.screenshot))
            std::wprintf(L"Screenshot saved: %ls\n", m_options.screenshot.c_str());
        else
            std::fwprintf(stderr, L"Could not save the screenshot to %ls\n",
                          m_options.screenshot.c_str());
    }

    Options m_options;
    Clock::time_point m_started;
    // Heat the button added, fading by 5 % each step.
    double m_boost = 0.0;
};

} // namespace

int wmain(int argc, wchar_t** argv) {
    const std::optional<Options> options = ParseOptions(argc, argv);
    if (!options) {
        std::fwprintf(stderr, L"usage: VeneerExample [--seconds N] [--screenshot file.png]\n");
        return 2;
    }
    Veneer::Manager::SetInstance(GetModuleHandleW(nullptr));
    Veneer::Manager::InitGdiplus();
    UINT result = 0;
    {
        ExampleDialog dialog(*options);
        // On failure GDI+ is shut down before returning, as on the normal path.
        if (!dialog.Create(nullptr, L"DIGITAL", WS_POPUP | WS_VISIBLE,
                           WS_EX_TOOLWINDOW | WS_EX_TOPMOST, CornerRect())) {
            std::fwprintf(stderr, L"The window could not be created\n");
            Veneer::Manager::UnInitGdiplus();
            return 1;
        }
        std::wprintf(L"The example dialog is open in the bottom-right corner\n");
        // SW_SHOWNOACTIVATE shows the dialog without taking focus; ShowModal's result is printed
        // as the end code.
        result = dialog.ShowModal(SW_SHOWNOACTIVATE);
        // As the program does: GDI+ ends before the last dialog object goes.
        Veneer::Manager::UnInitGdiplus();
    }
    std::wprintf(L"Closed with end code %u\n", result);
    return 0;
}
