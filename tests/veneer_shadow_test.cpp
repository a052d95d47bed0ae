/*
 * Tests two window helpers built on the Veneer manager: MShadow, a layered drop shadow tied to a
 * dialog, and MAirBladder, a tooltip-like bubble. The shadow tests start the manager and shadow
 * subsystem, create a host dialog, then create a shadow for it. They check the computed bitmap
 * inside a guard-banded buffer, compare it with screen captures, and test window placement,
 * resizing, subclassing and teardown order. The bubble tests create the bubble over an owner
 * window and load the same embedded font the bubble uses. They then check how each mode fits its
 * rectangle to the text, when its hide timer starts, and how it paints.
 */
#include <veneer/CRect.h>
#include <veneer/CString.h>
#include <veneer/Handles.h>
#include <veneer/MAirBladder.h>
#include <veneer/MRender.h>
#include <veneer/MShadow.h>
#include <veneer/Manager.h>
#include "support/GdiGauge.h"
#include "support/GdiplusEnvironment.h"
#include "support/ManagerHost.h"
#include "support/ScreenPixels.h"
#include "support/Text.h"
#include "support/WindowOwner.h"

#include <gtest/gtest.h>

#include <windows.h>
#include <objidl.h>
#include <gdiplus.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using Veneer::AIRBLADDER_MODE;
using Veneer::AIRBLADDER_TYPE;
using Veneer::CRect;
using Veneer::MAirBladder;
using Veneer::Manager;
using Veneer::MShadow;

namespace {

// Registered while the program's statics are built, so GDI+ is running before any test draws,
// measures text or loads an image.
[[maybe_unused]] ::testing::Environment* const g_gdiplus = support::StartGdiplusForAllTests();

// A 240 by 180 dialog; the expected shadow sizes below derive from this, for example 240 + 2 × 10
// = 260 pixels wide for size 10.
constexpr CRect kDialogRect(200, 150, 440, 330);

RECT WindowRect(HWND window) {
    // Zero-initialised so a failed GetWindowRect yields an empty rectangle rather than garbage.
    RECT rect{};
    GetWindowRect(window, &rect);
    return rect;
}

int Width(const RECT& r) {
    return r.right - r.left;
}
int Height(const RECT& r) {
    return r.bottom - r.top;
}

std::uint8_t Alpha(std::uint32_t pixel) {
    // Pixels are 0xAARRGGBB, so alpha is the top byte.
    return static_cast<std::uint8_t>(pixel >> 24);
}

void Pump() {
    // Drains every queued message without blocking, so posted moves, sizes and paints reach the
    // shadow before the test reads window state.
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE))
        DispatchMessageW(&message);
}

class ShadowTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The instance must be set first, because the next line hands Manager::m_hInstance to
        // MShadow::Initialize.
        Manager::SetInstance(GetModuleHandleW(nullptr));
        MShadow::Initialize(Manager::m_hInstance, false);
        // The host dialog exists before any shadow is created, since CreateShadow attaches the
        // shadow to host.manager.
        ASSERT_TRUE(host.CreateHost(kDialogRect));
    }

    // A shadow created for the host with the given size; the dialog gets a
    // rounded window region when asked.
    void CreateShadow(MShadow& shadow, int size, bool region) {
        // The +1 lets the rounded region reach the dialog's last column and row, since a region's
        // right and bottom edges are exclusive.
        if (region) {
            Veneer::UniqueRegion rounded(CreateRoundRectRgn(0, 0, kDialogRect.Width() + 1,
                                                            kDialogRect.Height() + 1, 40, 40));
            // After a successful SetWindowRgn the system owns the region, so Release stops
            // UniqueRegion from deleting it a second time.
            ASSERT_TRUE(SetWindowRgn(host.GetSafeHwnd(), rounded.Get(), TRUE));
            rounded.Release();
        }
        // The size is set before Create so the first drawing already uses it; SetSize returns 1
        // when it accepts the value.
        ASSERT_EQ(shadow.SetSize(size), 1);
        shadow.ShowShadow(1);
        shadow.Create(&host.manager);
        ASSERT_TRUE(shadow.GetShadowHwnd());
        Pump();
    }

    // The computed shadow of the current settings, read through a buffer with a
    // guard band on both sides.
    std::vector<std::uint32_t> Computed(MShadow& shadow, int size, bool& guardIntact) {
        // The guard value fills both bands, and only the middle count pixels are zeroed for
        // MakeShadow. Any write past either end of the bitmap changes a guard pixel and clears
        // guardIntact.
        constexpr std::uint32_t kGuard = 0xA5A5A5A5;
        constexpr std::size_t kBand = 4096;
        const RECT rect = WindowRect(host.GetSafeHwnd());
        const std::size_t count =
            static_cast<std::size_t>(Width(rect) + 2 * size) * (Height(rect) + 2 * size);
        std::vector<std::uint32_t> buffer(count + 2 * kBand, kGuard);
        std::fill_n(buffer.begin() + kBand, count, 0u);
        // MakeShadow is given the dialog's screen rectangle and writes into the region just after
        // the leading band.
        shadow.MakeShadow(buffer.data() + kBand, host.GetSafeHwnd(), rect);
        guardIntact = std::all_of(buffer.begin(), buffer.begin() + kBand,
                                  [](std::uint32_t p) { return p == kGuard; }) &&
                      std::all_of(buffer.end() - kBand, buffer.end(),
                                  [](std::uint32_t p) { return p == kGuard; });
        // Bottom-up rows, turned top row first like the screen.
        const int width = Width(rect) + 2 * size;
        // Row height - 1 - line of the bitmap becomes screen row line; with height 200, bitmap row
        // 199 becomes screen row 0.
        const int height = Height(rect) + 2 * size;
        std::vector<std::uint32_t> topDown(count);
        for (int line = 0; line < height; ++line)
            std::copy_n(buffer.begin() + kBand +
                            static_cast<std::ptrdiff_t>(height - 1 - line) * width,
                        width, topDown.begin() + static_cast<std::ptrdiff_t>(line) * width);
        return topDown;
    }

    support::ManagerHost host;
};

TEST(ShadowPreMultiply, ScalesEachChannelAndClearsTheTopByte) {
    struct Case {
        // colour is 0x00RRGGBB; a stray top byte, as in the fourth case, must not survive.
        unsigned long colour;
        std::uint8_t alpha;
        std::uint32_t expected;
    };
    // Each channel is scaled by alpha/255 and truncated: 0x80 × 128 / 255 = 64.25 gives 0x40, and
    // 0x1E × 100 / 255 = 11.76 gives 0x0B.
    const Case cases[] = {
        {0xFF8000, 128, 0x804000},   {0xFFFFFF, 255, 0xFFFFFF}, {0x123456, 0, 0},
        {0xFFFFFFFF, 255, 0xFFFFFF}, {0x0A141E, 100, 0x03070B},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MShadow::PreMultiply(c.colour, c.alpha), c.expected)
            << std::hex << c.colour << " x " << std::dec << int(c.alpha);
}

TEST(ShadowSettings, AcceptTheirRangesAndRejectBeyond) {
    struct Case {
        const char* name;
        std::function<int(MShadow&)> set;
        int expected;
    };
    // Size and position accept -35 to 35, sharpness up to 35, and darkness up to 255. A corner
    // with a negative side and a null image are refused. Every setter returns 1 on acceptance and
    // 0 on refusal.
    const Case cases[] = {
        {"size 35", [](MShadow& s) { return s.SetSize(35); }, 1},
        {"size -35", [](MShadow& s) { return s.SetSize(-35); }, 1},
        {"size 36", [](MShadow& s) { return s.SetSize(36); }, 0},
        {"size -36", [](MShadow& s) { return s.SetSize(-36); }, 0},
        {"sharpness 35", [](MShadow& s) { return s.SetSharpness(35); }, 1},
        {"sharpness 36", [](MShadow& s) { return s.SetSharpness(36); }, 0},
        {"darkness 255", [](MShadow& s) { return s.SetDarkness(255); }, 1},
        {"darkness 256", [](MShadow& s) { return s.SetDarkness(256); }, 0},
        {"position 35,-35", [](MShadow& s) { return s.SetPosition(35, -35); }, 1},
        {"position 36,0", [](MShadow& s) { return s.SetPosition(36, 0); }, 0},
        {"position 0,-36", [](MShadow& s) { return s.SetPosition(0, -36); }, 0},
        {"corner 0",
         [](MShadow& s) {
             return s.SetShadowCorner({0, 0, 0, 0});
         },
         1},
        {"corner -1",
         [](MShadow& s) {
             return s.SetShadowCorner({0, 0, -1, 0});
         },
         0},
        {"image null", [](MShadow& s) { return s.SetImage(static_cast<const wchar_t*>(nullptr)); },
         0},
    };
    for (const Case& c : cases) {
        // A fresh shadow per case, so an accepted value cannot affect the next case.
        MShadow shadow;
        EXPECT_EQ(c.set(shadow), c.expected) << c.name;
    }
}

TEST_F(ShadowTest, WindowIsLayeredClickThroughAndOwnedByTheDialog) {
    // A window under the dialog, reaching out to where the shadow's margin lies.
    support::ManagerHost below;
    // A wider window placed at the bottom of the z-order, so it lies beneath the shadow's margin
    // and can receive hits that pass through it.
    ASSERT_TRUE(below.CreateHost(CRect(100, 100, 600, 500)));
    SetWindowPos(below.GetSafeHwnd(), HWND_BOTTOM, 0, 0, 0, 0,
                 SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    MShadow shadow;
    CreateShadow(shadow, 10, true);
    const HWND window = shadow.GetShadowHwnd();

    // Layered lets per-pixel alpha show the desktop through the shadow. Transparent lets mouse
    // hits fall to the window below, which the WindowFromPoint check relies on.
    EXPECT_EQ(GetWindowLongW(window, GWL_EXSTYLE) & (WS_EX_LAYERED | WS_EX_TRANSPARENT),
              WS_EX_LAYERED | WS_EX_TRANSPARENT);
    // Owned by the dialog, so the shadow follows the dialog when it is minimised or destroyed.
    EXPECT_EQ(GetWindow(window, GW_OWNER), host.GetSafeHwnd());
    EXPECT_TRUE(IsWindowVisible(window));
    // Offsets 5, 5 and size 10: the shadow reaches 15 pixels beyond the right edge.
    const RECT rect = WindowRect(window);
    // With left offset 5 and size 10 the window starts 5 pixels left of the dialog: 200 - 5 = 195.
    EXPECT_EQ(rect.left, kDialogRect.left - 5);
    EXPECT_EQ(rect.right, kDialogRect.right + 15);
    // Point 448 lies inside the shadow window, which spans 195 to 455, yet the hit goes through it
    // to the window below.
    const POINT margin{kDialogRect.right + 8, kDialogRect.top + 60};
    EXPECT_EQ(WindowFromPoint(margin), below.GetSafeHwnd());
}

TEST_F(ShadowTest, DefaultSettingsDrawNothing) {
    MShadow shadow;
    // Size 0 with the other settings untouched: the test expects the shadow window to be empty in
    // both dimensions.
    CreateShadow(shadow, 0, true);
    const RECT rect = WindowRect(shadow.GetShadowHwnd());
    EXPECT_EQ(Width(rect), 0);
    EXPECT_EQ(Height(rect), 0);
}

TEST_F(ShadowTest, DialogWithoutRegionGetsATransparentShadow) {
    MShadow shadow;
    // No window region: the shadow window is still sized for size 10, 260 pixels wide, but the
    // computed bitmap stays fully transparent.
    CreateShadow(shadow, 10, false);
    const RECT rect = WindowRect(shadow.GetShadowHwnd());
    ASSERT_EQ(Width(rect), kDialogRect.Width() + 20);
    bool guardIntact = false;
    const auto computed = Computed(shadow, 10, guardIntact);
    EXPECT_TRUE(guardIntact);
    EXPECT_TRUE(
        std::all_of(computed.begin(), computed.end(), [](std::uint32_t p) { return p == 0; }));
    // The right margin, beside the dialog, shows the layered window itself.
    const RECT margin{kDialogRect.right + 1, rect.top, rect.right, rect.bottom};
    const auto screen = support::ScreenPixels(margin);
    EXPECT_TRUE(std::all_of(screen.begin(), screen.end(), [](std::uint32_t p) { return p == 0; }));
}

// The computed shadow of a rounded dialog: soft margins, a solid core, and a
// hole exactly where the dialog covers it; the layered window shows the same.
TEST_F(ShadowTest, RegionShadowHasMarginsAndACutOutUnderTheDialog) {
    // Probes are in screen coordinates and mapped into the bitmap by at(). The solid shadow is
    // expected at alpha 150, and the rounded corners let the shadow show through where the
    // dialog's region cuts them away.
    MShadow shadow;
    CreateShadow(shadow, 10, true);
    // The colour is set after creation; later computed pixels must carry it, scaled by their own
    // alpha.
    ASSERT_EQ(shadow.SetColor(0x2040C0), 1);
    const RECT rect = WindowRect(shadow.GetShadowHwnd());
    const int width = Width(rect);
    bool guardIntact = false;
    const auto computed = Computed(shadow, 10, guardIntact);
    ASSERT_TRUE(guardIntact);
    ASSERT_EQ(computed.size(), static_cast<std::size_t>(width) * Height(rect));
    // Maps a screen point to the top-down bitmap index: (y - top) × width + (x - left).
    const auto at = [&](int screenX, int screenY) {
        return computed[static_cast<std::size_t>(screenY - rect.top) * width + screenX - rect.left];
    };

    struct Probe {
        const char* where;
        POINT point;
        int minAlpha;
        int maxAlpha;
    };
    const Probe probes[] = {
        // Offsets 5, 5: the dialog's shadow ends 5 pixels right of it, then fades over 5.
        {"right margin, solid", {kDialogRect.right + 4, kDialogRect.top + 90}, 150, 150},
        {"right margin, soft edge", {kDialogRect.right + 12, kDialogRect.top + 90}, 1, 149},
        {"bottom margin", {kDialogRect.left + 120, kDialogRect.bottom + 4}, 150, 150},
        {"top-left corner of the bitmap", {kDialogRect.left - 5, kDialogRect.top - 5}, 0, 0},
        {"under the dialog's middle", {kDialogRect.left + 120, kDialogRect.top + 90}, 0, 0},
        {"under the dialog's edge", {kDialogRect.right - 2, kDialogRect.top + 90}, 0, 0},
        // The rounded corner cut from the dialog shows the shadow through it.
        {"corner cut from the dialog", {kDialogRect.right - 2, kDialogRect.bottom - 2}, 1, 150},
    };
    for (const Probe& p : probes) {
        const std::uint32_t pixel = at(p.point.x, p.point.y);
        EXPECT_GE(Alpha(pixel), p.minAlpha) << p.where << std::hex << " " << pixel;
        EXPECT_LE(Alpha(pixel), p.maxAlpha) << p.where << std::hex << " " << pixel;
        // Premultiplied shadow colour.
        EXPECT_EQ(pixel & 0xFFFFFF, MShadow::PreMultiply(0x2040C0, Alpha(pixel))) << p.where;
    }

    // Beside the dialog nothing covers the shadow window: the screen shows its pixels.
    const RECT side{kDialogRect.right, rect.top, rect.right, rect.bottom};
    const auto screen = support::ScreenPixels(side);
    int differing = 0;
    for (int y = side.top; y < side.bottom; ++y)
        for (int x = side.left; x < side.right; ++x)
            differing +=
                screen[static_cast<std::size_t>(y - side.top) * Width(side) + x - side.left] !=
                at(x, y);
    // Every captured pixel must equal the computed pixel at the same screen point.
    EXPECT_EQ(differing, 0);
}

TEST_F(ShadowTest, SettingsStayInsideTheBitmap) {
    struct Case {
        int size;
        unsigned sharpness;
        int x;
        int y;
    };
    // Extreme combinations at the ends of each accepted range, including negative sizes with large
    // sharpness and opposite offsets.
    const Case cases[] = {
        {-35, 5, 5, 5},     {-35, 35, -35, 35}, {-10, 0, 35, -35},
        {35, 35, -35, -35}, {35, 0, 35, 35},    {1, 35, 0, 0},
    };
    MShadow shadow;
    CreateShadow(shadow, 10, true);
    for (const Case& c : cases) {
        // Sharpness and position are set before size, and each case's guard check covers the
        // bitmap drawn with all three.
        ASSERT_EQ(shadow.SetSharpness(c.sharpness), 1);
        ASSERT_EQ(shadow.SetPosition(c.x, c.y), 1);
        ASSERT_EQ(shadow.SetSize(c.size), 1);
        bool guardIntact = false;
        Computed(shadow, c.size, guardIntact);
        EXPECT_TRUE(guardIntact) << c.size << " " << c.sharpness << " " << c.x << "," << c.y;
        const RECT rect = WindowRect(shadow.GetShadowHwnd());
        // The window tracks the dialog width plus twice the size; for size -35 that is 240 - 70 =
        // 170.
        EXPECT_EQ(Width(rect), kDialogRect.Width() + 2 * c.size) << c.size;
    }
}

TEST_F(ShadowTest, ShadowLargerNegativelyThanTheDialogDrawsNothing) {
    MShadow shadow;
    CreateShadow(shadow, 10, true);
    // Shrinks the dialog to 50 × 40; with size 10 the shadow becomes 70 × 60 once the paint runs.
    ASSERT_TRUE(SetWindowPos(host.GetSafeHwnd(), nullptr, 0, 0, 50, 40,
                             SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE));
    UpdateWindow(host.GetSafeHwnd());
    const RECT before = WindowRect(shadow.GetShadowHwnd());
    ASSERT_EQ(Width(before), 70);
    // Size -35 would give 50 - 70 = -20 pixels across. The setter still accepts it, but the next
    // update has nothing to draw.
    ASSERT_EQ(shadow.SetSize(-35), 1);
    // Update is called directly so the new size takes effect without waiting for a dialog message.
    shadow.Update(host.GetSafeHwnd());
    Pump();
    // No bitmap can be made, so the shadow window keeps its last drawing.
    const RECT after = WindowRect(shadow.GetShadowHwnd());
    EXPECT_EQ(Width(after), 70);
    EXPECT_EQ(Height(after), 60);
}

TEST_F(ShadowTest, SecondCreateChangesNothing) {
    const HWND dialog = host.GetSafeHwnd();
    // Saved before the shadow subclasses the dialog, so it can be compared after the shadow is
    // gone.
    const auto original = GetWindowLongPtrW(dialog, GWLP_WNDPROC);
    {
        MShadow shadow;
        CreateShadow(shadow, 10, true);
        const HWND first = shadow.GetShadowHwnd();
        const RECT drawn = WindowRect(first);
        // A second Create on a shadow that already has a window; the test expects the same window
        // and an unchanged rectangle.
        shadow.Create(&host.manager);
        EXPECT_EQ(shadow.GetShadowHwnd(), first);
        EXPECT_TRUE(IsWindow(first));
        const RECT after = WindowRect(first);
        EXPECT_TRUE(EqualRect(&drawn, &after));
        // A second subclassing makes the procedure call itself without end, and
        // under Wine such a crash ends the program with exit code 0: unhook it
        // before any further message so the failures above are reported.
        if (HasFailure())
            SetWindowLongPtrW(dialog, GWLP_WNDPROC, original);
        // A move through the subclassed procedure; the dialog must still be in the shadow map
        // exactly once.
        SendMessageW(dialog, WM_MOVE, 0, MAKELPARAM(kDialogRect.left, kDialogRect.top));
        EXPECT_EQ(MShadow::GetShadowMap().count(dialog), 1u);
    }
    // Letting go gives back the dialog's own procedure, not the shadow's.
    EXPECT_EQ(GetWindowLongPtrW(dialog, GWLP_WNDPROC), original);
}

TEST_F(ShadowTest, DialogOutlivesItsShadowObject) {
    const HWND dialog = host.GetSafeHwnd();
    const auto original = GetWindowLongPtrW(dialog, GWLP_WNDPROC);
    HWND shadowWindow = nullptr;
    {
        MShadow shadow;
        CreateShadow(shadow, 10, true);
        shadowWindow = shadow.GetShadowHwnd();
        // While the shadow lives, the dialog runs a different procedure, which is the shadow's
        // subclass.
        ASSERT_NE(GetWindowLongPtrW(dialog, GWLP_WNDPROC), original);
    }
    // Destroying the shadow object must restore the procedure, drop the map entry and destroy the
    // shadow window.
    EXPECT_EQ(GetWindowLongPtrW(dialog, GWLP_WNDPROC), original);
    EXPECT_EQ(MShadow::GetShadowMap().count(dialog), 0u);
    EXPECT_FALSE(IsWindow(shadowWindow));
    // These messages reach only the dialog's own procedure, which now has no shadow to update.
    SendMessageW(dialog, WM_MOVE, 0, MAKELPARAM(10, 10));
    SendMessageW(dialog, WM_SIZE, SIZE_RESTORED, MAKELPARAM(100, 100));
    SetWindowPos(dialog, nullptr, 0, 0, 300, 200, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    // The dialog's own procedure still sees its messages to the end.
    host.DestroyWindow();
    EXPECT_EQ(host.GetSafeHwnd(), nullptr);
}

// Somebody subclassed the dialog after the shadow: the shadow cannot give the
// procedure back, but the chain keeps reaching the dialog's own procedure.
LRESULT CALLBACK LaterProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // Forwards every message to the procedure saved in the window's TestLater property, which the
    // test sets to the shadow's subclass procedure.
    return CallWindowProcW(reinterpret_cast<WNDPROC>(GetPropW(window, L"TestLater")), window,
                           message, wParam, lParam);
}

TEST_F(ShadowTest, DialogSubclassedAgainOutlivesItsShadowObject) {
    const HWND dialog = host.GetSafeHwnd();
    {
        MShadow shadow;
        CreateShadow(shadow, 10, true);
        // Saves the shadow's procedure, then puts LaterProcedure in front of it, so the shadow no
        // longer heads the chain when it is destroyed.
        SetPropW(dialog, L"TestLater",
                 reinterpret_cast<HANDLE>(GetWindowLongPtrW(dialog, GWLP_WNDPROC)));
        SetWindowLongPtrW(dialog, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(LaterProcedure));
    }
    // The shadow leaves a procedure it did not install in place.
    EXPECT_EQ(GetWindowLongPtrW(dialog, GWLP_WNDPROC), reinterpret_cast<LONG_PTR>(LaterProcedure));
    // This move passes through LaterProcedure into whatever the shadow left behind; the test
    // expects it to reach the dialog without failing.
    SendMessageW(dialog, WM_MOVE, 0, MAKELPARAM(10, 10));
    host.DestroyWindow();
    EXPECT_EQ(host.GetSafeHwnd(), nullptr);
}

TEST_F(ShadowTest, GrowingWaitsForThePaintShrinkingRedrawsAtOnce) {
    MShadow shadow;
    CreateShadow(shadow, 10, true);
    struct Step {
        const char* name;
        int width;
        int height;
        bool deferred;
    };
    // Growth in either dimension is expected to wait for the paint, while shrinking in either
    // dimension redraws at once.
    const Step steps[] = {
        {"grow", 300, 220, true},
        {"shrink", 260, 200, false},
        {"grow in height only", 260, 240, true},
        {"shrink in width only", 200, 240, false},
    };
    for (const Step& s : steps) {
        const RECT before = WindowRect(shadow.GetShadowHwnd());
        SetWindowPos(host.GetSafeHwnd(), nullptr, 0, 0, s.width, s.height,
                     SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
        // Read straight after SetWindowPos, before any paint has been processed.
        const RECT now = WindowRect(shadow.GetShadowHwnd());
        // Size 10 adds 10 pixels on each side.
        const int drawnWidth = s.width + 20;
        if (s.deferred) {
            EXPECT_EQ(Width(now), Width(before)) << s.name;
            // UpdateWindow sends the pending paint synchronously, which is when a grown shadow is
            // redrawn.
            UpdateWindow(host.GetSafeHwnd());
        }
        const RECT painted = WindowRect(shadow.GetShadowHwnd());
        EXPECT_EQ(Width(painted), drawnWidth) << s.name;
        EXPECT_EQ(Height(painted), s.height + 20) << s.name;
    }
}

// Each channel within 2 of the expected premultiplied colour; GDI+ rounds.
bool NearPixel(std::uint32_t got, std::uint32_t want) {
    // Checks all four bytes, alpha included, each within 2; for example 0x7F201108 is near
    // 0x80201008.
    for (int shift = 0; shift < 32; shift += 8) {
        if (std::abs(static_cast<int>((got >> shift) & 0xFF) -
                     static_cast<int>((want >> shift) & 0xFF)) > 2)
            return false;
    }
    return true;
}

// shadow_frame.png: 8-pixel borders of (0x40, 0x20, 0x10) at alpha 0x80 around a clear centre.
TEST_F(ShadowTest, ImageShadowIsTheNineGridAroundTheDialog) {
    // Corner 8 on every side with size 0: the window is the dialog grown by 8 on each side, for
    // example 240 + 16 = 256 wide. The expected margin pixel is the premultiplied border colour,
    // with 0x40, 0x20 and 0x10 at half alpha giving 0x20, 0x10 and 0x08.
    struct Case {
        const wchar_t* file;
        std::uint32_t marginPixel;
    };
    const Case cases[] = {
        {L"shadow_frame.png", 0x80201008},
        // A missing image leaves the shadow transparent.
        {L"no_such_shadow.png", 0},
    };
    for (const Case& c : cases) {
        MShadow shadow;
        // Created without a region and with size 0, so only the image can give the margin any
        // pixels.
        CreateShadow(shadow, 0, false);
        ASSERT_EQ(shadow.SetShadowCorner({8, 8, 8, 8}), 1);
        // SetImage returns 1 even for a file that does not exist.
        ASSERT_EQ(shadow.SetImage(c.file), 1);
        const RECT rect = WindowRect(shadow.GetShadowHwnd());
        EXPECT_EQ(rect.left, kDialogRect.left - 8) << support::Utf8(c.file);
        EXPECT_EQ(rect.top, kDialogRect.top - 8) << support::Utf8(c.file);
        EXPECT_EQ(Width(rect), kDialogRect.Width() + 16) << support::Utf8(c.file);
        EXPECT_EQ(Height(rect), kDialogRect.Height() + 16) << support::Utf8(c.file);
        // A single pixel 2 pixels inside the shadow window's left edge, within the 8-pixel border.
        const RECT margin{kDialogRect.left - 6, kDialogRect.top + 90, kDialogRect.left - 5,
                          kDialogRect.top + 91};
        const std::uint32_t pixel = support::ScreenPixels(margin).front();
        EXPECT_TRUE(NearPixel(pixel, c.marginPixel))
            << support::Utf8(c.file) << std::hex << " " << pixel;
        // Releases the images before the next case creates a new shadow.
        shadow.ReleaseImages();
    }
}

TEST_F(ShadowTest, CopyGivesTheSameComputedShadow) {
    MShadow source;
    CreateShadow(source, 12, true);
    ASSERT_EQ(source.SetSharpness(3), 1);
    ASSERT_EQ(source.SetDarkness(200), 1);
    ASSERT_EQ(source.SetColor(0x112233), 1);
    ASSERT_EQ(source.SetPosition(-4, 7), 1);
    MShadow copy;
    // CopyShadow is called on a shadow that has no window of its own; the copy must still report
    // the shadow as shown.
    ASSERT_EQ(source.CopyShadow(&copy), 1);
    EXPECT_EQ(copy.IsShowShadow(), 1);
    bool guardIntact = false;
    // Both results are computed against the same host dialog, so any difference comes from the
    // copied settings.
    const auto expected = Computed(source, 12, guardIntact);
    const auto copied = Computed(copy, 12, guardIntact);
    EXPECT_TRUE(expected == copied);
    // Guards against both sides being empty, which would make the equality above pass trivially.
    EXPECT_TRUE(std::any_of(copied.begin(), copied.end(), [](std::uint32_t p) { return p != 0; }));
}

// --- The bubble ---

class BubbleTest : public ::testing::Test {
protected:
    void SetUp() override {
        Manager::SetInstance(GetModuleHandleW(nullptr));
        // The owner is created first, since the bubble is created with the owner's window.
        ASSERT_TRUE(owner.CreateHost(CRect(0, 0, 120, 80)));
        ASSERT_TRUE(
            bubble.Create(owner.GetSafeHwnd(), L"AirBladder Window", 0x96000080, 0, CRect()));
        LoadFont();
    }

    // The library's embedded face, as the bubble loads it.
    void LoadFont() {
        const HMODULE library = GetModuleHandleW(L"Veneer.dll");
        // The resource is found in the loaded library by its id and the custom type ttf.
        const HRSRC resource = FindResourceW(library, MAKEINTRESOURCEW(106), L"ttf");
        ASSERT_TRUE(resource);
        collection = std::make_unique<Gdiplus::PrivateFontCollection>();
        // AddMemoryFont reads from the locked resource memory, which stays mapped while the
        // library is loaded.
        ASSERT_EQ(collection->AddMemoryFont(LockResource(LoadResource(library, resource)),
                                            static_cast<INT>(SizeofResource(library, resource))),
                  Gdiplus::Ok);
        INT found = 0;
        // The collection is expected to hold exactly one family, which Measure then uses.
        ASSERT_EQ(collection->GetFamilies(1, &family, &found), Gdiplus::Ok);
        ASSERT_EQ(found, 1);
    }

    // The text's measure with the bubble's font and format, which is measured
    // before it is centred.
    Gdiplus::Size Measure(const wchar_t* text) {
        // A 14-pixel font with no wrapping and trailing spaces counted; expected rectangles in the
        // tests are derived from this measure.
        const Gdiplus::Font font(&family, 14.0f, Gdiplus::FontStyleRegular, Gdiplus::UnitPixel);
        const Gdiplus::StringFormat format(Gdiplus::StringFormatFlagsNoWrap |
                                           Gdiplus::StringFormatFlagsMeasureTrailingSpaces);
        return Veneer::MRender::GetTextBounds(font, format, text);
    }

    // 1 when the message started the hide timer; the timer is gone afterwards.
    bool TimerWasStarted() { return KillTimer(bubble.GetSafeHwnd(), MAirBladder::kHideTimer); }

    support::ManagerHost owner;
    support::ScopedWindow<MAirBladder> bubble;
    std::unique_ptr<Gdiplus::PrivateFontCollection> collection;
    Gdiplus::FontFamily family;
};

TEST_F(BubbleTest, WindowIsABorderlessToolWindow) {
    const auto style = static_cast<DWORD>(GetWindowLongW(bubble.GetSafeHwnd(), GWL_STYLE));
    // No caption and no sizing border.
    EXPECT_EQ(style & (WS_CAPTION | WS_THICKFRAME), 0u);
    EXPECT_EQ(style & 0x06000008u, 0x06000008u);
    // Apart from the layered bit, WS_EX_TOOLWINDOW is the only extended style.
    EXPECT_EQ(GetWindowLongW(bubble.GetSafeHwnd(), GWL_EXSTYLE) & ~WS_EX_LAYERED, WS_EX_TOOLWINDOW);
    // Returning 1 tells the system the background is handled, so default erasing does not draw
    // over the bubble.
    EXPECT_EQ(bubble.SendMessageW(WM_ERASEBKGND, 0, 0), 1);
}

TEST_F(BubbleTest, FitsItsRectangleToTheTextPerMode) {
    struct Case {
        int mode;
        const wchar_t* text;
        // Left, top, right, bottom from the anchor (x, y), the text's width w and e = lines × h.
        std::function<RECT(int x, int y, int w, int e)> expected;
    };
    const Case cases[] = {
        {1, L"Right of the anchor",
         [](int x, int y, int w, int e) {
             const int top = y - (e / 2 + 10);
             return RECT{x, top, x + w + 40, top + e + 20};
         }},
        {2, L"Left\nof the anchor",
         [](int x, int y, int w, int e) {
             return RECT{x - (w + 40), y - 27, x, y + e - 7};
         }},
        {3, L"Below",
         [](int x, int y, int w, int e) {
             return RECT{x - 25, y, x + w + 15, y + e + 30};
         }},
        {3, L"Below\non three\nlines",
         [](int x, int y, int w, int e) {
             return RECT{x - 25, y, x + w + 15, y + e + 30};
         }},
        {4, L"Above\nthe anchor",
         [](int x, int y, int w, int e) {
             const int left = x - (w + 30) / 2;
             return RECT{left, y - (e + 20), left + w + 30, y};
         }},
        {5, L"One\ntwo\nthree\nfour",
         [](int x, int y, int w, int e) {
             // Mode 5's bottom is y + e - 45, which rises above the top at y - 10 when e is under
             // 35.
             return RECT{x, y - 10, x + w + 40, y + e - 45};
         }},
        // Too short for mode 5's fixed offsets: an empty, not an upside-down, window.
        {5, L"Short",
         [](int x, int y, int w, int) {
             // For one short line the bottom is held at the top, giving zero height rather than a
             // negative one.
             return RECT{x, y - 10, x + w + 40, y - 10};
         }},
        {7, L"Unknown mode",
         [](int, int, int, int) {
             // A mode outside the known ones leaves the window at an empty rectangle.
             return RECT{0, 0, 0, 0};
         }},
    };
    const POINT anchor{400, 300};
    for (const Case& c : cases) {
        ASSERT_EQ(bubble.SetAirBladderMsg(c.text, anchor, Veneer::AIRBLADDER_TYPE_KEEP,
                                          static_cast<AIRBLADDER_MODE>(c.mode)),
                  1);
        // Lines are counted by newlines. The expected height multiplies the single measured height
        // by this count, not by the measure of the whole text.
        const int lines = 1 + static_cast<int>(std::count(c.text, c.text + wcslen(c.text), L'\n'));
        const Gdiplus::Size size = Measure(c.text);
        const RECT want = c.expected(anchor.x, anchor.y, size.Width, lines * size.Height);
        const RECT got = WindowRect(bubble.GetSafeHwnd());
        EXPECT_EQ(got.left, want.left) << c.mode << " " << support::Utf8(c.text);
        EXPECT_EQ(got.top, want.top) << c.mode;
        EXPECT_EQ(got.right, want.right) << c.mode;
        EXPECT_EQ(got.bottom, want.bottom) << c.mode;
    }
}

TEST_F(BubbleTest, TimerStartsOnlyForANewTimedMessage) {
    struct Step {
        const wchar_t* text;
        POINT anchor;
        int type;
        int mode;
        bool timerStarted;
    };
    // A timer starts only when text, anchor, mode or type differs from the previous message, and
    // only for types 1 and 2. TimerWasStarted kills it after every step, so each step is judged on
    // its own.
    const Step steps[] = {
        {L"Hello", {300, 200}, 1, 3, true},
        {L"Hello", {300, 200}, 1, 3, false}, // identical: the running timer goes on
        {L"Hello", {301, 200}, 1, 3, true},
        {L"Hello", {301, 200}, 1, 1, true},
        {L"Hello!", {301, 200}, 1, 1, true},
        {L"Kept", {301, 200}, 4, 1, false},
        {L"Kept", {301, 200}, 2, 1, true},
        {nullptr, {301, 200}, 2, 1, true}, // null counts as empty text
        {L"", {301, 200}, 2, 1, false},
    };
    for (const Step& s : steps) {
        EXPECT_EQ(bubble.SetAirBladderMsg(s.text, s.anchor, static_cast<AIRBLADDER_TYPE>(s.type),
                                          static_cast<AIRBLADDER_MODE>(s.mode)),
                  1);
        EXPECT_EQ(TimerWasStarted(), s.timerStarted)
            << (s.text ? support::Utf8(s.text) : "null") << " type " << s.type;
    }
}

TEST_F(BubbleTest, HidesOnItsTimerAndOnLosingTheFocus) {
    struct Case {
        const char* name;
        int mode;
        UINT message;
        WPARAM wParam;
        bool visibleAfter;
    };
    // The hide timer and focus loss hide the bubble, while another timer id does not. Mode 5 stays
    // visible when the bubble loses focus.
    const Case cases[] = {
        {"timer 10", 3, WM_TIMER, MAirBladder::kHideTimer, false},
        {"another timer", 3, WM_TIMER, 11, true},
        {"focus lost", 3, WM_KILLFOCUS, 0, false},
        {"focus lost in mode 5", 5, WM_KILLFOCUS, 0, true},
    };
    for (const Case& c : cases) {
        bubble.SetAirBladderMsg(support::Wide(c.name).c_str(), {300, 200},
                                Veneer::AIRBLADDER_TYPE_TIMED,
                                static_cast<AIRBLADDER_MODE>(c.mode));
        // Shown without activation so that only the sent message decides visibility.
        ShowWindow(bubble.GetSafeHwnd(), SW_SHOWNOACTIVATE);
        bubble.SendMessageW(c.message, c.wParam, 0);
        EXPECT_EQ(IsWindowVisible(bubble.GetSafeHwnd()) != FALSE, c.visibleAfter) << c.name;
    }
}

// One line is centred in the bubble; several start at the top-left of the text area.
TEST_F(BubbleTest, OneLineIsCentredSeveralLinesStartTopLeft) {
    // Only pixels with alpha above 0x40, inside a 2-pixel inset, are counted as text. The inset
    // keeps the rounded outline and what shows at its corners out of the scan.
    struct Case {
        const wchar_t* text;
        int mode;
        bool centred;
    };
    const Case cases[] = {
        {L"Centred line", 3, true},
        {L"Top-left\nlines", 3, false},
        {L"Top-left\nlines", 1, false},
        {L"Centred\nabove", 4, true},
    };
    for (const Case& c : cases) {
        bubble.SetAirBladderMsg(c.text, {300, 200}, Veneer::AIRBLADDER_TYPE_KEEP,
                                static_cast<AIRBLADDER_MODE>(c.mode));
        ShowWindow(bubble.GetSafeHwnd(), SW_SHOWNOACTIVATE);
        Pump();
        const RECT rect = WindowRect(bubble.GetSafeHwnd());
        const auto pixels = support::ScreenPixels(rect);
        const int width = Width(rect);
        const int height = Height(rect);
        int left = width;
        int right = -1;
        // The rounded outline's corners show what lies under the bubble.
        for (int y = 2; y < height - 2; ++y) {
            for (int x = 2; x < width - 2; ++x) {
                if (Alpha(pixels[static_cast<std::size_t>(y) * width + x]) > 0x40) {
                    left = std::min(left, x);
                    right = std::max(right, x);
                }
            }
        }
        // left > right means no qualifying pixel was found.
        ASSERT_LE(left, right) << support::Utf8(c.text) << ": no text drawn";
        // The text area is x = 8 .. width - 8.
        const int leftGap = left - 8;
        const int rightGap = width - 8 - 1 - right;
        if (c.centred) {
            // Centred text leaves nearly equal gaps on both sides, within 3 pixels.
            EXPECT_LE(std::abs(leftGap - rightGap), 3) << support::Utf8(c.text);
        } else {
            // Top-left text starts near the text area's left edge and leaves at least 8 more
            // pixels on the right than on the left.
            EXPECT_LE(leftGap, 5) << support::Utf8(c.text);
            EXPECT_GE(rightGap - leftGap, 8) << support::Utf8(c.text);
        }
    }
}

// img_tip_bk.png is opaque (0x30, 0x60, 0x90); it is framed into the client
// area less its last column and row.
TEST_F(BubbleTest, LoadsItsImagesAndFramesTheBackground) {
    // Missing files return 0 and found files return 1. The background is loaded last, after a
    // failed attempt, and must still take effect.
    struct Load {
        const char* name;
        std::function<int()> load;
        int expected;
    };
    const Load loads[] = {
        {"background, missing", [&] { return bubble.LoadBKImage(L"no_such_tip.png"); }, 0},
        {"left arrow", [&] { return bubble.LoadArrowLImage(L"img_tip_bk.png"); }, 1},
        {"right arrow, missing", [&] { return bubble.LoadArrowRImage(L"no_such_tip.png"); }, 0},
        {"top arrow", [&] { return bubble.LoadArrowTImage(L"img_tip_bk.png"); }, 1},
        {"background", [&] { return bubble.LoadBKImage(L"img_tip_bk.png"); }, 1},
    };
    for (const Load& l : loads)
        EXPECT_EQ(l.load(), l.expected) << l.name;

    bubble.SetAirBladderMsg(L"Framed", {300, 200}, Veneer::AIRBLADDER_TYPE_KEEP,
                            Veneer::AIRBLADDER_MODE_BELOW);
    ShowWindow(bubble.GetSafeHwnd(), SW_SHOWNOACTIVATE);
    Pump();
    const RECT rect = WindowRect(bubble.GetSafeHwnd());
    const int middle = Height(rect) / 2;
    struct Probe {
        const char* where;
        int x;
        int y;
        std::uint32_t pixel;
    };
    // The edges show the opaque background, while the last column and row are left clear because
    // the frame stops one pixel short.
    const Probe probes[] = {
        {"left edge", 2, middle, 0xFF306090},
        {"top edge", Width(rect) / 2, 2, 0xFF306090},
        {"last column", Width(rect) - 1, middle, 0},
        {"last row", Width(rect) / 2, Height(rect) - 1, 0},
    };
    for (const Probe& p : probes) {
        const RECT one{rect.left + p.x, rect.top + p.y, rect.left + p.x + 1, rect.top + p.y + 1};
        const std::uint32_t pixel = support::ScreenPixels(one).front();
        EXPECT_TRUE(NearPixel(pixel, p.pixel)) << p.where << std::hex << " " << pixel;
    }
}

TEST_F(BubbleTest, PaintingKeepsNoGdiObjects) {
    bubble.LoadBKImage(L"img_tip_bk.png");
    bubble.SetAirBladderMsg(L"Painted\nagain", {300, 200}, Veneer::AIRBLADDER_TYPE_KEEP,
                            Veneer::AIRBLADDER_MODE_BELOW);
    // The first paint is outside the measured loop, so objects made once and then kept do not
    // count as growth.
    bubble.OnPaint();
    const long before = support::GdiHighWater();
    for (int i = 0; i < 300; ++i)
        bubble.OnPaint();
    // 300 further paints may raise the GDI object high-water mark by fewer than 50.
    EXPECT_LT(support::GdiHighWater() - before, 50);
}

TEST_F(BubbleTest, ReleasedImagesLeaveAQuietBubble) {
    ASSERT_EQ(bubble.LoadBKImage(L"img_tip_bk.png"), 1);
    bubble.SetAirBladderMsg(L"Before", {300, 200}, Veneer::AIRBLADDER_TYPE_KEEP,
                            Veneer::AIRBLADDER_MODE_BELOW);
    const RECT fitted = WindowRect(bubble.GetSafeHwnd());
    // Releasing the images also drops the font the bubble uses to measure text.
    bubble.ReleaseImages();
    // Without its font the bubble can no longer fit or draw text; it keeps its place.
    EXPECT_EQ(bubble.SetAirBladderMsg(L"After, much longer than before", {300, 200},
                                      Veneer::AIRBLADDER_TYPE_KEEP, Veneer::AIRBLADDER_MODE_BELOW),
              1);
    const RECT after = WindowRect(bubble.GetSafeHwnd());
    EXPECT_TRUE(EqualRect(&fitted, &after));
    // A paint with no images or font must still return normally.
    bubble.OnPaint();
}

} // namespace
