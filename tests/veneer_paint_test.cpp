#include <veneer/CRect.h>
#include <veneer/Handles.h>
#include <veneer/MAirBladder.h>
#include <veneer/Manager.h>
#include <veneer/PaintManager.h>
#include "support/GdiGauge.h"
#include "support/GdiplusEnvironment.h"
#include "support/ManagerHost.h"
#include "support/RecordingControl.h"
#include "support/ScreenPixels.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <limits>
#include <memory>
#include <vector>

using Veneer::CRect;
using Veneer::Manager;
using Veneer::PaintManager;
using namespace std::chrono_literals;

namespace {

[[maybe_unused]] ::testing::Environment* const g_gdiplus = support::StartGdiplusForAllTests();

// Right of where the other desktop tests put their windows.
constexpr CRect kWindow(1200, 300, 1520, 540);
constexpr int kWidth = 320;
constexpr int kHeight = 240;
// The read-out's layout box for a 320-pixel-wide client area.
constexpr CRect kReadOut(kWidth / 2 - 55, 100, kWidth / 2 - 55 + 120, 160);

using Frame = std::vector<std::uint32_t>;

// What the screen shows over the window.
Frame ScreenPixels() {
    return support::ScreenPixels(kWindow);
}

std::uint32_t At(const Frame& frame, int x, int y) {
    return frame[static_cast<std::size_t>(y) * kWidth + x];
}

// Every channel within 2.
bool Near(std::uint32_t a, std::uint32_t b) {
    for (int shift = 0; shift < 32; shift += 8) {
        if (std::abs(static_cast<int>((a >> shift) & 0xFF) -
                     static_cast<int>((b >> shift) & 0xFF)) > 2)
            return false;
    }
    return true;
}

// The colour as a layered window's surface holds it: premultiplied by its alpha.
constexpr std::uint32_t Premultiplied(std::uint32_t argb) {
    const std::uint32_t alpha = argb >> 24;
    std::uint32_t result = alpha << 24;
    for (int shift = 0; shift < 24; shift += 8)
        result |= (((argb >> shift) & 0xFF) * alpha + 127) / 255 << shift;
    return result;
}

// Dispatches the thread's messages until the window's timer id comes due (that
// message is taken, not dispatched); false when the deadline passes first.
bool RunUntilTimer(HWND window, UINT id, std::chrono::steady_clock::time_point deadline) {
    for (;;) {
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            if (message.message == WM_TIMER && message.hwnd == window && message.wParam == id)
                return true;
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left <= 0ms)
            return false;
        MsgWaitForMultipleObjects(0, nullptr, FALSE, static_cast<DWORD>(left.count()), QS_ALLINPUT);
    }
}

// A layered, topmost host with its manager; Paint() renders it and reads it back.
class PaintTest : public ::testing::Test {
protected:
    void SetUp() override {
        Manager::SetInstance(GetModuleHandleW(nullptr));
        SetCursorPos(0, 0);
        m_temperature = Manager::GetCPUTemp();
        ASSERT_NE(host.CreateHost(kWindow, true, WS_EX_TOPMOST), nullptr);
        host.manager.SetLayeredWindow(1);
    }
    void TearDown() override { Manager::SetCPUTemp(m_temperature); }

    Frame Paint() {
        host.manager.Invalidate();
        UpdateWindow(host.GetSafeHwnd());
        return ScreenPixels();
    }

    support::ManagerHost host;

private:
    float m_temperature = 0.0f;
};

TEST_F(PaintTest, LayeredFrameHasBorderFillAndOpaqueGdiPixels) {
    host.manager.AddControl(
        new support::RecordingControl(&host, 1, CRect(40, 40, 100, 100), RGB(0x20, 0x80, 0xC0)));
    host.manager.AddControl(new support::RecordingControl(&host, 2, CRect(200, 40, 260, 100), 0));
    struct Case {
        int x;
        int y;
        std::uint32_t expected;
    };
    const Case cases[] = {
        {0, 0, 0xFEBC30FE}, // border: 0xFEBD30FF premultiplied
        {kWidth - 1, kHeight / 2, 0xFEBC30FE},
        {kWidth / 2, kHeight - 30, 0xFF060506}, // inner 0xFE050505 over the border fill
        {70, 70, 0xFF2080C0},                   // GDI drew it with alpha 0: now opaque
        {230, 70, 0x00000000},                  // GDI black cannot be told from nothing
    };
    const Frame frame = Paint();
    for (const Case& c : cases) {
        EXPECT_PRED2(Near, At(frame, c.x, c.y), c.expected) << "at (" << c.x << ", " << c.y << ")";
    }
}

// The system gets the whole surface each time, so a paint for a small update
// area must still produce the whole frame, GDI pixels made opaque included.
TEST_F(PaintTest, LayeredWindowIsRenderedWholeForAPartialUpdate) {
    host.manager.AddControl(
        new support::RecordingControl(&host, 1, CRect(40, 40, 100, 100), RGB(0x20, 0x80, 0xC0)));
    const Frame whole = Paint();
    const RECT corner{kWidth - 10, kHeight - 10, kWidth, kHeight};
    InvalidateRect(host.GetSafeHwnd(), &corner, FALSE);
    UpdateWindow(host.GetSafeHwnd());
    EXPECT_EQ(ScreenPixels(), whole);
}

// The caret of the focused owner blinks white over the owner's drawing.
TEST_F(PaintTest, CaretIsDrawnOnlyInItsOnPhase) {
    auto* edit = new support::RecordingControl(&host, 1, CRect(40, 40, 200, 80), RGB(0, 0, 0x80));
    host.manager.AddControl(edit);
    edit->m_focused = 1;
    SetForegroundWindow(host.GetSafeHwnd());
    SetFocus(host.GetSafeHwnd());
    ASSERT_EQ(GetFocus(), host.GetSafeHwnd());
    EXPECT_EQ(host.manager.CreateCaret(nullptr, 2, 16), 1);
    EXPECT_EQ(host.manager.SetCaretPos(edit, 60, 50), 1);
    EXPECT_EQ(host.manager.GetCurrentCaretObject(), edit);
    EXPECT_EQ(host.manager.ShowCaret(1), 1);
    // Shown (on), then one blink off, then on again.
    const std::uint32_t phases[] = {0xFEFEFEFE, 0xFF000080, 0xFEFEFEFE};
    for (std::size_t blink = 0; blink < std::size(phases); ++blink) {
        if (blink > 0)
            host.manager.OnTimer(PaintManager::kCaretTimer);
        const Frame frame = Paint();
        EXPECT_PRED2(Near, At(frame, 61, 58), phases[blink]) << "phase " << blink;
        EXPECT_PRED2(Near, At(frame, 63, 58), 0xFF000080u) << "phase " << blink;
    }
    host.manager.ShowCaret(0);
}

TEST_F(PaintTest, ReadOutShowsWholeDegreesOnlyInsideItsBox) {
    host.manager.EnableDrawInfo(1);
    struct Case {
        float first;
        float second;
        bool same;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const Case cases[] = {
        {45.9f, 45.0f, true},  {-3.7f, -3.0f, true},  {nan, 0.0f, true},     {inf, 999.0f, true},
        {1e12f, 999.0f, true}, {-inf, -999.0f, true}, {45.0f, 46.0f, false},
    };
    for (const Case& c : cases) {
        Manager::SetCPUTemp(c.first);
        const Frame first = Paint();
        Manager::SetCPUTemp(c.second);
        const Frame second = Paint();
        int differing = 0;
        int outside = 0;
        for (int y = 0; y < kHeight; ++y) {
            for (int x = 0; x < kWidth; ++x) {
                if (At(first, x, y) == At(second, x, y))
                    continue;
                ++differing;
                if (!PtInRect(&kReadOut, POINT{x, y}))
                    ++outside;
            }
        }
        EXPECT_EQ(outside, 0) << c.first << " vs " << c.second;
        EXPECT_EQ(differing == 0, c.same) << c.first << " vs " << c.second;
    }
}

TEST_F(PaintTest, MessageFadesAwayAfterHoldAndTwentyFourSteps) {
    const Frame before = Paint();
    host.manager.SetMessage(L"Saved", CRect(20, 20, 220, 80), Veneer::MSG_LEVEL_INFO);
    EXPECT_NE(Paint(), before);
    host.manager.OnTimer(PaintManager::kMessageHoldTimer);
    // Expected frame after each fade step: the box is still there until the 24th.
    for (int step = 1; step <= 24; ++step) {
        host.manager.OnTimer(PaintManager::kOverlayFadeTimer);
        EXPECT_EQ(Paint() == before, step == 24) << "after fade step " << step;
    }
}

// A message repeated during its hold stays fully shown and holds for three
// seconds from the repeat; one repeated while it fades stops the fade.
TEST_F(PaintTest, RepeatedMessageIsShownWholeAndHeldAgain) {
    const HWND window = host.GetSafeHwnd();
    const CRect box(20, 20, 220, 80);
    host.manager.SetMessage(L"Saved", box, Veneer::MSG_LEVEL_INFO);
    const Frame opaque = Paint();
    Sleep(1000);
    const auto repeated = std::chrono::steady_clock::now();
    host.manager.SetMessage(L"Saved", box, Veneer::MSG_LEVEL_INFO);
    EXPECT_EQ(Paint(), opaque);
    ASSERT_TRUE(RunUntilTimer(window, PaintManager::kMessageHoldTimer, repeated + 5s));
    const auto held = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - repeated);
    EXPECT_GE(held.count(), 2900);
    EXPECT_EQ(ScreenPixels(), opaque);

    // The hold is over: the fade timer runs, and five steps have faded the box.
    host.manager.OnTimer(PaintManager::kMessageHoldTimer);
    for (int step = 0; step < 5; ++step)
        host.manager.OnTimer(PaintManager::kOverlayFadeTimer);
    EXPECT_NE(Paint(), opaque);
    host.manager.SetMessage(L"Saved", box, Veneer::MSG_LEVEL_INFO);
    EXPECT_EQ(Paint(), opaque);
    EXPECT_FALSE(RunUntilTimer(window, PaintManager::kOverlayFadeTimer,
                               std::chrono::steady_clock::now() + 300ms));
    EXPECT_EQ(ScreenPixels(), opaque);
}

TEST_F(PaintTest, ProgressBarGrowsTwoPercentPerTick) {
    struct Case {
        int percent;
        int ticks;
        int width;
    };
    // Box: the client's bottom strip (0, 180, 320, 238); bar row 222, from x 10.
    const Case cases[] = {
        {50, 1, (kWidth - 20) * 2 / 100}, {50, 24, (kWidth - 20) * 48 / 100},
        {50, 25, (kWidth - 20) / 2},      {50, 30, (kWidth - 20) / 2},
        {3, 0, (kWidth - 20) * 3 / 100},  {130, 60, kWidth - 20},
    };
    for (const Case& c : cases) {
        support::ManagerHost progressHost;
        ASSERT_NE(progressHost.CreateHost(kWindow, true, WS_EX_TOPMOST), nullptr);
        progressHost.manager.SetLayeredWindow(1);
        progressHost.manager.SetProgress(c.percent, L"Copying", CRect());
        for (int tick = 0; tick < c.ticks; ++tick)
            progressHost.manager.OnTimer(PaintManager::kProgressTimer);
        progressHost.manager.Invalidate();
        UpdateWindow(progressHost.GetSafeHwnd());
        const Frame frame = ScreenPixels();
        int width = 0;
        while (10 + width < kWidth && Near(At(frame, 10 + width, 223), 0xFFFFE101))
            ++width;
        EXPECT_EQ(width, c.width) << c.percent << "% after " << c.ticks << " ticks";
    }
}

// The read-out outlines its mark exactly while the cursor is inside it.
TEST_F(PaintTest, HoverMarkIsOutlinedOnlyWhileTheCursorIsInside) {
    host.manager.EnableDrawInfo(1);
    const Frame unmarked = Paint(); // the cursor is off the window
    const RECT mark{275, 10, 293, 27};
    const auto onOutline = [&mark](int x, int y) {
        const bool column =
            (x == mark.left || x == mark.right) && y >= mark.top && y <= mark.bottom;
        const bool row = (y == mark.top || y == mark.bottom) && x >= mark.left && x <= mark.right;
        return column || row;
    };
    struct Case {
        POINT cursor;
        bool marked;
    };
    const Case cases[] = {
        {{275, 10}, true},  {{292, 26}, true},  {{284, 18}, true}, {{274, 18}, false},
        {{293, 18}, false}, {{284, 27}, false}, {{284, 9}, false}, {{100, 200}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "cursor at (" << c.cursor.x << ", " << c.cursor.y << ")");
        SetCursorPos(kWindow.left + c.cursor.x, kWindow.top + c.cursor.y);
        const Frame frame = Paint();
        int unmarkedOutline = 0; // outline pixels without the mark's colour
        int changed = 0;         // any other pixel that differs from the unmarked frame
        for (int y = 0; y < kHeight; ++y) {
            for (int x = 0; x < kWidth; ++x) {
                if (c.marked && onOutline(x, y))
                    unmarkedOutline += Near(At(frame, x, y), 0xFFC8C8C8) ? 0 : 1;
                else
                    changed += At(frame, x, y) == At(unmarked, x, y) ? 0 : 1;
            }
        }
        EXPECT_EQ(unmarkedOutline, 0);
        EXPECT_EQ(changed, 0);
    }
}

// Mode 0 stretches the image over the client area, mode 1 frames it with the
// corner size given, any other mode draws no image; an image that does not
// load leaves none behind and the two-colour fill is drawn.
TEST_F(PaintTest, BackgroundImageIsStretchedOrFramedByMode) {
    // The skin image's 3 x 3 blocks as drawn by the test image script.
    const std::uint32_t topLeft = 0xFFC02020, top = 0x8020C020, topRight = 0xFF2020C0;
    const std::uint32_t left = 0x80C0C020, right = 0x8020C0C0;
    const std::uint32_t bottomLeft = 0xFF804000, bottom = 0x40008040, bottomRight = 0xFF400080;
    struct Probe {
        int x;
        int y;
        std::uint32_t argb;
    };
    struct Case {
        const char* what;
        const wchar_t* image;
        int mode;
        int loaded;
        std::vector<Probe> probes;
    };
    // Stretched, the 10-pixel blocks become 106.7 x 80 (probed at their
    // centres); framed, the corners keep 10 x 10 and the clear centre fills
    // the rest.
    const Case cases[] = {
        {"stretched",
         L"test_background.png",
         0,
         1,
         {{53, 40, topLeft},
          {160, 40, top},
          {266, 40, topRight},
          {53, 120, left},
          {160, 120, 0},
          {266, 120, right},
          {53, 200, bottomLeft},
          {160, 200, bottom},
          {266, 200, bottomRight}}},
        {"framed",
         L"test_background.png",
         1,
         1,
         {{5, 5, topLeft},
          {160, 5, top},
          {314, 5, topRight},
          {5, 120, left},
          {53, 40, 0},
          {160, 120, 0},
          {314, 120, right},
          {5, 234, bottomLeft},
          {160, 234, bottom},
          {314, 234, bottomRight}}},
        {"unknown mode", L"test_background.png", 2, 1, {{0, 0, 0}, {53, 40, 0}, {160, 120, 0}}},
        {"missing image",
         L"no_such_background.png",
         0,
         0,
         {{0, 0, 0xFEBD30FF}, {53, 40, 0xFF060506}, {160, 120, 0xFF060506}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(host.manager.LoadBKImage(c.image), c.loaded);
        host.manager.SetBackMode(static_cast<Veneer::enumBackMode>(c.mode), 10);
        const Frame frame = Paint();
        for (const Probe& probe : c.probes) {
            EXPECT_PRED2(Near, At(frame, probe.x, probe.y), Premultiplied(probe.argb))
                << "at (" << probe.x << ", " << probe.y << ")";
        }
    }
}

TEST_F(PaintTest, MinimisedOrValidWindowPaintsNothing) {
    auto* control = new support::RecordingControl(&host, 1, CRect(10, 10, 50, 50), RGB(9, 9, 9));
    host.manager.AddControl(control);
    const HWND window = host.GetSafeHwnd();
    ValidateRect(window, nullptr);
    EXPECT_EQ(host.manager.OnPaint(), 0);
    ShowWindow(window, SW_SHOWMINNOACTIVE);
    ASSERT_TRUE(IsIconic(window));
    InvalidateRect(window, nullptr, FALSE);
    EXPECT_EQ(host.manager.OnPaint(), 1);
    EXPECT_EQ(control->Count("DrawControl"), 0u);
}

TEST_F(PaintTest, ThreeHundredPaintsKeepNoGdiObject) {
    host.manager.AddControl(
        new support::RecordingControl(&host, 1, CRect(40, 40, 100, 100), RGB(1, 2, 3)));
    host.manager.EnableDrawInfo(1);
    host.manager.SetMessage(L"Busy", CRect(20, 20, 220, 80), Veneer::MSG_LEVEL_INFO);
    Paint();
    const long before = support::GdiHighWater();
    for (int i = 0; i < 300; ++i) {
        host.manager.Invalidate();
        UpdateWindow(host.GetSafeHwnd());
    }
    EXPECT_LT(support::GdiHighWater() - before, 50);
}

} // namespace
