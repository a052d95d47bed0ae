#include <veneer/CRect.h>
#include <veneer/Handles.h>
#include <veneer/Manager.h>
#include <veneer/PaintManager.h>
#include "support/GdiGauge.h"
#include "support/GdiplusEnvironment.h"
#include "support/ManagerHost.h"
#include "support/RecordingControl.h"
#include "support/ScreenPixels.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <limits>
#include <memory>
#include <vector>

using Veneer::CRect;
using Veneer::Manager;
using Veneer::PaintManager;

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
