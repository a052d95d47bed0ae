/*
 * Tests the four basic controls this build constructs (MPicture, MButton, MText and CArea) and the
 * PaintManager factory that makes them by class name. Drawing is checked by rendering a control
 * into a DibSurface filled with kBackground and sampling pixels against the colours of the test
 * skin images, with Near allowing for GDI+ rounding. Test subclasses open the controls' protected
 * state through using-declarations. A RecordingParent records the updates and base messages each
 * control sends, so the redraw flags and event codes of every step can be compared as lists. GDI+
 * is started once for the whole program before any test runs.
 */
#include <veneer/CArea.h>
#include <veneer/CRect.h>
#include <veneer/MButton.h>
#include <veneer/MControl.h>
#include <veneer/MPicture.h>
#include <veneer/MRender.h>
#include <veneer/MText.h>
#include <veneer/Manager.h>
#include <veneer/PaintManager.h>
#include "support/DibSurface.h"
#include "support/GdiGauge.h"
#include "support/GdiplusEnvironment.h"
#include "support/ManagerHost.h"
#include "support/RecordingControl.h"
#include "support/Text.h"

#include <windows.h>
#include <psapi.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

using support::DibSurface;
using support::ManagerHost;
using support::RecordingParent;
using Veneer::CPoint;
using Veneer::CRect;
using Veneer::CSize;
using Veneer::MControl;
using Veneer::PaintManager;

// Registered during static initialisation so GDI+ is running for every test; the pointer is kept
// only so that the call happens.
[[maybe_unused]] ::testing::Environment* const g_gdiplus = support::StartGdiplusForAllTests();

// Colours of the skin images that tests/images/draw_skin_images.py draws.
constexpr DWORD kQuadTopLeft = 0xFFD03030;
constexpr DWORD kQuadTopRight = 0xFF30D030;
constexpr DWORD kQuadBottomLeft = 0xFF3030D0;
constexpr DWORD kQuadBottomRight = 0xFFD0D030;
// Indexed [row][column] of the nine-grid image, top left first.
constexpr DWORD kNine[3][3] = {
    {0xFFC01010, 0xFF10C010, 0xFF1010C0},
    {0xFFC0C010, 0xFF10C0C0, 0xFFC010C0},
    {0xFF804000, 0xFF008040, 0xFF400080},
};
// Normal, hover, pressed, disabled.
constexpr DWORD kSlice[4] = {0xFFE02020, 0xFF20E020, 0xFF2020E0, 0xFFE0E020};

// Every surface is filled with this before drawing, so a pixel that still has it was left
// untouched by the control.
constexpr DWORD kBackground = 0xFF204060;

// In 0xAARRGGBB, shift 0 is blue, 8 green and 16 red.
int Channel(DWORD colour, int shift) {
    return static_cast<int>((colour >> shift) & 0xFF);
}

// Red, green and blue within 2 of each other (GDI+ premultiplies).
::testing::AssertionResult Near(DWORD actual, DWORD expected) {
    // Alpha is not compared, only the three colour channels.
    for (const int shift : {0, 8, 16}) {
        if (std::abs(Channel(actual, shift) - Channel(expected, shift)) > 2)
            return ::testing::AssertionFailure()
                   << std::hex << "0x" << actual << " is not near 0x" << expected;
    }
    return ::testing::AssertionSuccess();
}

// over drawn onto under with a constant opacity of alpha / 255.
DWORD Blend(DWORD under, DWORD over, int alpha) {
    // The result is always opaque. Integer division truncates: a channel of 0x20 under 0xFF at
    // alpha 51 gives 32 + 223 * 51 / 255 = 32 + 44 = 76.
    DWORD result = 0xFF000000;
    for (const int shift : {0, 8, 16}) {
        const int a = Channel(under, shift);
        const int b = Channel(over, shift);
        result |= static_cast<DWORD>(a + (b - a) * alpha / 255) << shift;
    }
    return result;
}

// The controls with their state open to the tests.
class TestPicture : public Veneer::MPicture {
public:
    using MPicture::m_frame_border;
    using MPicture::m_image;
    using MPicture::m_image_count;
    using MPicture::m_image_size;
    using MPicture::m_show_mode;
    using MPicture::MPicture;
};

class TestText : public Veneer::MText {
public:
    using MText::m_text_back;
    using MText::m_text_back_color;
    using MText::MText;
};

// m_state is read after each step and also set directly, to draw each slice without going through
// the mouse.
class TestButton : public Veneer::MButton {
public:
    using MButton::m_icon;
    using MButton::m_icon_count;
    using MButton::m_icon_size;
    using MButton::m_state;
    using MButton::MButton;
};

class TestArea : public Veneer::CArea {
public:
    using CArea::CArea;
    using CArea::m_direction;
};

// x and y are relative to the control's rectangle in the picture test and surface coordinates in
// the factory drawing test.
struct Sample {
    int x;
    int y;
    DWORD colour;
};

// Draws a control once from scratch into a fresh surface of the background colour.
void DrawFresh(MControl& control, DibSurface& surface) {
    surface.Fill(kBackground);
    control.SetUpdate(0, 0);
    control.DrawControl(surface.Dc(), control.GetRect());
}

// Only the redraw flag of each update the control asked of its parent, in order, so steps can
// expect lists such as {0, 1}.
std::vector<int> RedrawValues(const RecordingParent& parent) {
    std::vector<int> values;
    for (const support::ControlUpdate& update : parent.updates)
        values.push_back(update.redraw);
    return values;
}

// ---------------------------------------------------------------------------
// MPicture

TEST(VeneerPicture, ShowModesLayOutFrameZero) {
    using Setup = std::function<void(TestPicture&)>;
    struct Case {
        const char* name;
        const wchar_t* image;
        Setup setup;
        std::vector<Sample> samples;
    };
    // Returns a setup that sets the two alignment codes.
    const auto align = [](UINT h, UINT v) {
        return [=](TestPicture& p) {
            p.SetAlignment(h, v);
        };
    };
    // A 50 x 30 picture; the quadrant image is 20 x 20, the nine-grid 30 x 30.
    const std::vector<Case> cases = {
        {"aligned, default codes: left, vertically centred",
         L"test_quadrants.png",
         [](TestPicture&) {},
         {{5, 10, kQuadTopLeft},
          {15, 20, kQuadBottomRight},
          {25, 15, kBackground},
          {5, 2, kBackground},
          {5, 27, kBackground}}},
        {"aligned right and bottom",
         L"test_quadrants.png",
         align(2, 8),
         {{35, 15, kQuadTopLeft},
          {45, 25, kQuadBottomRight},
          {25, 15, kBackground},
          {35, 5, kBackground}}},
        {"aligned centre and top",
         L"test_quadrants.png",
         align(1, 0),
         {{20, 5, kQuadTopLeft},
          {30, 15, kQuadBottomRight},
          {10, 5, kBackground},
          {40, 5, kBackground},
          {20, 25, kBackground}}},
        {"aligned with unknown codes: centred both ways",
         L"test_quadrants.png",
         align(7, 3),
         {{20, 10, kQuadTopLeft},
          {30, 20, kQuadBottomRight},
          {10, 10, kBackground},
          {20, 2, kBackground}}},
        {"tiled: the last column and row are cut, not scaled",
         L"test_quadrants.png",
         [](TestPicture& p) { p.SetShowMode(Veneer::SHOW_MODE_TILED, 0); },
         {{5, 5, kQuadTopLeft},
          {15, 5, kQuadTopRight},
          {25, 5, kQuadTopLeft},
          {35, 5, kQuadTopRight},
          {45, 5, kQuadTopLeft},
          {48, 8, kQuadTopLeft},
          {5, 15, kQuadBottomLeft},
          {45, 15, kQuadBottomLeft},
          {5, 25, kQuadTopLeft},
          {15, 25, kQuadTopRight},
          {45, 25, kQuadTopLeft},
          {48, 28, kQuadTopLeft}}},
        {"stretched",
         L"test_quadrants.png",
         [](TestPicture& p) { p.SetShowMode(Veneer::SHOW_MODE_STRETCHED, 0); },
         {{10, 5, kQuadTopLeft},
          {40, 5, kQuadTopRight},
          {10, 25, kQuadBottomLeft},
          {40, 25, kQuadBottomRight}}},
        {"nine-grid with the frame border",
         L"test_nine_grid.png",
         [](TestPicture& p) { p.SetShowMode(Veneer::SHOW_MODE_FRAME, 10); },
         {{5, 5, kNine[0][0]},
          {7, 5, kNine[0][0]},
          {12, 5, kNine[0][1]},
          {45, 5, kNine[0][2]},
          {5, 15, kNine[1][0]},
          {25, 15, kNine[1][1]},
          {45, 15, kNine[1][2]},
          {25, 25, kNine[2][1]},
          {45, 25, kNine[2][2]}}},
        {"nine-grid with its own four borders, not the frame border",
         L"test_nine_grid.png",
         [](TestPicture& p) {
             // The frame border of 2 is set, but the four borders of 10 from SetShowModeMID decide
             // the corners, so (7, 5) still shows the top-left corner.
             p.SetShowMode(Veneer::SHOW_MODE_FRAME, 2);
             p.SetShowModeMID(10, 10, 10, 10);
         },
         {{7, 5, kNine[0][0]}, {12, 5, kNine[0][1]}, {25, 15, kNine[1][1]}, {45, 25, kNine[2][2]}}},
        {"custom source rectangle",
         L"test_quadrants.png",
         [](TestPicture& p) {
             // The bottom-right 10 by 10 quadrant of the 20 by 20 image, stretched over the whole
             // control.
             p.SetCustomRect(CRect(10, 10, 20, 20));
             p.SetShowMode(Veneer::SHOW_MODE_CUSTOM_RECT, 0);
         },
         {{5, 5, kQuadBottomRight}, {25, 15, kQuadBottomRight}, {45, 25, kQuadBottomRight}}},
        {"an unknown mode draws only the background",
         L"test_quadrants.png",
         [](TestPicture& p) { p.SetShowMode(static_cast<Veneer::enumShowMode>(6), 0); },
         {{5, 5, kBackground}, {25, 15, kBackground}, {45, 25, kBackground}}},
        {"no image draws only the background",
         L"missing.png",
         [](TestPicture& p) { p.SetShowMode(Veneer::SHOW_MODE_STRETCHED, 0); },
         {{5, 5, kBackground}, {25, 15, kBackground}, {45, 25, kBackground}}},
    };
    // The control is 50 by 30 at (5, 7). With the default codes, the 20 by 20 image starts at x 0
    // and at y (30 - 20) / 2 = 5. So (5, 10) falls in its top-left quadrant, while (5, 2) and (5,
    // 27) lie above and below it. Right and bottom codes put its top left at (30, 10).
    const CRect rect(5, 7, 55, 37);
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        // No parent: drawing needs none, and no updates are checked here.
        TestPicture picture(nullptr, 1, rect, 1, 1);
        picture.SetImage(test.image, 1);
        // The nine-grid image is 30 by 30 with 10-pixel borders, so its corners stay 10 by 10 and
        // the middles stretch. On the top row, x 12 shows the top-middle piece and x 45 the
        // top-right corner spanning 40 to 49.
        test.setup(picture);
        // Larger than the control, so the pixels just outside it can be checked.
        DibSurface surface(70, 50);
        DrawFresh(picture, surface);
        // In the tiled case, columns start at 0, 20 and 40, so x 45 and x 48 both show the
        // top-left quadrant of a tile cut at 50. A scaled last tile would show the top-right
        // quadrant at 48.
        for (const Sample& sample : test.samples) {
            SCOPED_TRACE(testing::Message() << "at " << sample.x << ", " << sample.y);
            EXPECT_TRUE(
                Near(surface.Pixel(rect.left + sample.x, rect.top + sample.y), sample.colour));
        }
        // Nothing outside the control is touched.
        EXPECT_TRUE(Near(surface.Pixel(rect.left - 1, rect.top - 1), kBackground));
        // CRect's right and bottom are exclusive, so this is the first pixel past the bottom-right
        // corner.
        EXPECT_TRUE(Near(surface.Pixel(rect.right, rect.bottom), kBackground));
    }
}

// The picture starts in mode 0 with a frame border of 4, as the first step shows. A call that
// changes nothing returns 0 and asks for no redraw. One that changes the mode, or the border in
// mode 3, returns 1 and asks for a redraw with flag 1.
TEST(VeneerPicture, SetShowModeChangesOnlyWhatDiffers) {
    struct Step {
        const char* name;
        std::function<int(TestPicture&)> call;
        int result;
        int mode;
        int border;
        std::vector<int> redraws;
    };
    using Veneer::enumShowMode;
    const auto show = [](enumShowMode mode, int border) {
        return [=](TestPicture& p) {
            return p.SetShowMode(mode, border);
        };
    };
    // SetShowModeMID switches to mode 4 and redraws on every call, even with the same four
    // borders, and leaves m_frame_border alone.
    const auto mid = [](TestPicture& p) {
        return p.SetShowModeMID(1, 2, 3, 4);
    };
    const auto custom = [](TestPicture& p) {
        p.SetCustomRect(CRect(1, 1, 2, 2));
        // -1 marks a step whose call returns nothing; SetCustomRect alone neither changes the mode
        // nor asks for a redraw.
        return -1;
    };
    const std::vector<Step> steps = {
        {"mode 0 again with another border", show(Veneer::SHOW_MODE_ALIGNED, 6), 0, 0, 4, {}},
        {"mode 3 with border 6", show(Veneer::SHOW_MODE_FRAME, 6), 1, 3, 6, {1}},
        {"mode 3 with border 6 again", show(Veneer::SHOW_MODE_FRAME, 6), 0, 3, 6, {}},
        {"mode 3 with border 7", show(Veneer::SHOW_MODE_FRAME, 7), 1, 3, 7, {1}},
        {"mode 2 stores its border too", show(Veneer::SHOW_MODE_STRETCHED, 9), 1, 2, 9, {1}},
        {"mode 2 again keeps the border", show(Veneer::SHOW_MODE_STRETCHED, 1), 0, 2, 9, {}},
        {"four borders switch to mode 4", mid, 1, 4, 9, {1}},
        {"four borders again still redraw", mid, 1, 4, 9, {1}},
        {"the custom rectangle alone", custom, -1, 4, 9, {}},
    };
    RecordingParent parent;
    TestPicture picture(&parent, 1, CRect(0, 0, 10, 10), 1, 1);
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        // Only this step's updates are compared.
        parent.updates.clear();
        EXPECT_EQ(step.call(picture), step.result);
        EXPECT_EQ(picture.m_show_mode, step.mode);
        EXPECT_EQ(picture.m_frame_border, step.border);
        EXPECT_EQ(RedrawValues(parent), step.redraws);
    }
}

TEST(VeneerPicture, SetImageLoadsItsOwnImageAndAsksForARedraw) {
    // The strip image is resource 101 of Veneer.dll; its size gives the expected frame size of a
    // resource load.
    const HINSTANCE library = GetModuleHandleW(L"Veneer.dll");
    ASSERT_NE(library, nullptr);
    const std::unique_ptr<Gdiplus::Image> strip(
        Veneer::MRender::LoadImageFromIDResource(101, L"PNG", library));
    ASSERT_NE(strip, nullptr);
    const auto stripWidth = static_cast<LONG>(strip->GetWidth());
    const auto stripHeight = static_cast<LONG>(strip->GetHeight());
    const HINSTANCE savedInstance = Veneer::Manager::GetInstance();
    // SetImage with a resource id is expected to find 101 here, so Manager's instance is the
    // library until it is restored at the end.
    Veneer::Manager::SetInstance(library);

    struct Case {
        const char* name;
        // Runs on a picture that holds the quadrant image when `loaded` is set.
        bool loaded;
        std::function<int(TestPicture&)> call;
        int result;
        CSize size;
        int count;
        std::vector<int> redraws;
    };
    const auto file = [](const wchar_t* name, int count) {
        return [=](TestPicture& p) {
            return p.SetImage(name, count);
        };
    };
    const auto resource = [](UINT id, int count) {
        return [=](TestPicture& p) {
            return p.SetImage(id, L"PNG", count);
        };
    };
    const CSize quadrants(20, 20);
    // A frame's size is the image width divided by the count: the 20 by 20 quadrant image with 2
    // frames gives 10 by 20. A failed load empties the picture and resets the count to 1. It asks
    // for a redraw only if an image was held before. A count of 0 is refused before anything
    // changes.
    const std::vector<Case> cases = {
        {"a skin file", false, file(L"test_quadrants.png", 2), 1, CSize(10, 20), 2, {1}},
        {"a missing file", true, file(L"missing.png", 2), 0, CSize(), 1, {1}},
        {"a null name", true, file(nullptr, 2), 0, CSize(), 1, {1}},
        {"a file with 0 frames is refused",
         true,
         file(L"test_quadrants.png", 0),
         0,
         quadrants,
         1,
         {}},
        {"a resource", false, resource(101, 3), 1, CSize(stripWidth / 3, stripHeight), 3, {1}},
        {"a missing resource, nothing shown before", false, resource(999, 2), 0, CSize(), 1, {}},
        {"a missing resource takes the old image away", true, resource(999, 2), 0, CSize(), 1, {1}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        RecordingParent parent;
        // No manager: the picture needs none of its image cache.
        TestPicture picture(&parent, 1, CRect(0, 0, 10, 10), 1, 1);
        if (test.loaded) {
            // The picture holds the 20 by 20 quadrant image as one frame before the call.
            ASSERT_EQ(picture.SetImage(L"test_quadrants.png", 1), 1);
        }
        parent.updates.clear();
        EXPECT_EQ(test.call(picture), test.result);
        EXPECT_EQ(picture.GetImageSize(), test.size);
        EXPECT_EQ(picture.m_image_count, test.count);
        // An image is held exactly when the frame size has a width.
        EXPECT_EQ(picture.m_image != nullptr, test.size.cx != 0);
        EXPECT_EQ(RedrawValues(parent), test.redraws);
    }
    Veneer::Manager::SetInstance(savedInstance);
}

// The larger of the private and the resident figure: a decoded image that is
// never freed raises both.
SIZE_T MemoryInUse() {
    // The extended counters are passed through the base pointer type the call takes; cb tells it
    // the larger size, which brings PrivateUsage.
    PROCESS_MEMORY_COUNTERS_EX counters{};
    counters.cb = sizeof(counters);
    GetProcessMemoryInfo(GetCurrentProcess(), reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&counters),
                         sizeof(counters));
    return std::max(counters.PrivateUsage, counters.WorkingSetSize);
}

TEST(VeneerPicture, AReplacedImageIsFreed) {
    // Each load decodes 1024 x 1024 pixels, 4 MB; thirty kept ones would be 120 MB.
    constexpr int kLoads = 30;
    // 40 MB, 41,943,040 bytes: about ten kept images, far below the 120 MB of thirty.
    constexpr SIZE_T kAllowedGrowth = 40u << 20;
    TestPicture picture(nullptr, 1, CRect(0, 0, 10, 10), 1, 1);
    ASSERT_EQ(picture.SetImage(L"test_large.png", 1), 1);
    ASSERT_EQ(picture.GetImageSize(), CSize(1024, 1024));
    // Measured after the first load, so only the repeated replacements count.
    const SIZE_T before = MemoryInUse();
    for (int i = 0; i < kLoads; ++i)
        ASSERT_EQ(picture.SetImage(L"test_large.png", 1), 1);
    const SIZE_T after = MemoryInUse();
    // Taking the smaller of the two keeps the unsigned difference at 0 when memory went down.
    EXPECT_LT(after - std::min(after, before), kAllowedGrowth)
        << "before " << before << ", after " << after;
}

// ---------------------------------------------------------------------------
// MButton

class ButtonTest : public ::testing::Test {
protected:
    // 40 by 20 at (10, 5); kInside lies in it, and kOutside at x 60 lies right of its edge at 50.
    static constexpr CRect kRect{10, 5, 50, 25};
    static constexpr CPoint kInside{20, 10};
    static constexpr CPoint kOutside{60, 10};

    void SetUp() override { ASSERT_TRUE(surface.Ready()); }

    std::unique_ptr<TestButton> MakeButton(int enabled, int visible = 1) {
        // Control id 4 with an empty title; the four strip frames are the normal, hover, pressed
        // and disabled slices.
        auto button = std::make_unique<TestButton>(&parent, 4, CRect(kRect), L"", visible, enabled);
        button->SetManager(&manager);
        EXPECT_EQ(button->SetImage(L"test_button_strip.png", 4), 1);
        // One stretched piece per frame: with borders of 8 the 8-pixel frames would have
        // empty middles, and Wine leaves a one-pixel seam between nine-grid pieces.
        button->SetFrameSize(0);
        // Updates from setting up are dropped, so each test sees only its own.
        parent.updates.clear();
        return button;
    }
    // The slice that the button shows now, drawn over the background.
    DWORD Shown(TestButton& button) {
        surface.Fill(kBackground);
        button.DrawControl(surface.Dc(), CRect(kRect));
        // The centre pixel, (30, 15), lies in the slice away from its edges.
        return surface.Pixel(kRect.left + kRect.Width() / 2, kRect.top + kRect.Height() / 2);
    }

    PaintManager manager;
    RecordingParent parent;
    DibSurface surface{80, 40};
};

TEST_F(ButtonTest, StateTransitionsShowTheirSliceAndTellTheParent) {
    const auto move = [](CPoint p) {
        return [=](TestButton& b) {
            return b.OnControlMouseMove(0, p);
        };
    };
    const auto press = [](CPoint p) {
        return [=](TestButton& b) {
            return b.OnControlLButtonDown(0, p);
        };
    };
    const auto release = [](CPoint p) {
        return [=](TestButton& b) {
            return b.OnControlLButtonUp(0, p);
        };
    };
    const auto enable = [](int e) {
        return [=](TestButton& b) {
            b.SetControlEnabled(e);
            return -1;
        };
    };
    // A null cursor in a step means the step must leave the marker cursor in place.
    const wchar_t* const unchanged = nullptr;
    struct Step {
        const char* name;
        std::function<int(TestButton&)> action;
        int result;
        int state;
        std::vector<UINT> events;
        std::vector<int> redraws;
        // The cursor the step sets; null: it leaves the cursor alone.
        const wchar_t* cursor;
    };
    // States are 0 normal, 1 hover, 2 pressed and 3 disabled. A step that changes the state
    // returns 1 and asks for a redraw with flag 0. A press inside sends event 1, and a release
    // inside after it sends event 2, a click. Leaving while pressed keeps the press until the
    // release, which sends no click when it is outside. Disabled, the button ignores the mouse;
    // enabled again, it shows normal until the next move.
    const std::vector<Step> steps = {
        {"move in", move(kInside), 1, 1, {}, {0}, IDC_HAND},
        {"move inside", move({21, 11}), 0, 1, {}, {}, unchanged},
        {"move out", move(kOutside), 1, 0, {}, {0}, IDC_ARROW},
        {"move outside", move({61, 11}), 0, 0, {}, {}, unchanged},
        {"press outside", press(kOutside), 0, 0, {}, {}, unchanged},
        {"press inside", press(kInside), 1, 2, {1}, {0}, IDC_HAND},
        {"second press", press(kInside), 0, 2, {1}, {}, unchanged},
        {"move out while pressed", move(kOutside), 0, 2, {}, {}, unchanged},
        {"release outside", release(kOutside), 1, 0, {}, {0}, unchanged},
        {"press again", press(kInside), 1, 2, {1}, {0}, IDC_HAND},
        {"release inside: a click", release(kInside), 1, 1, {2}, {0}, unchanged},
        {"release inside again", release(kInside), 0, 1, {}, {}, unchanged},
        {"disable while hovered", enable(0), -1, 3, {}, {0}, unchanged},
        {"move while disabled", move({22, 12}), 0, 3, {}, {}, unchanged},
        {"press while disabled", press(kInside), 0, 3, {}, {}, unchanged},
        {"release while disabled", release(kOutside), 0, 3, {}, {}, unchanged},
        {"disable again", enable(0), -1, 3, {}, {}, unchanged},
        {"enable under the mouse", enable(1), -1, 0, {}, {0}, unchanged},
        {"the next move", move(kInside), 1, 1, {}, {0}, IDC_HAND},
    };
    const HCURSOR marker = LoadCursorW(nullptr, IDC_CROSS);
    const std::unique_ptr<TestButton> button = MakeButton(1);
    ASSERT_TRUE(Near(Shown(*button), kSlice[0]));
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        parent.updates.clear();
        parent.messages.clear();
        // The cross cursor marks whether the step set a cursor of its own.
        SetCursor(marker);
        EXPECT_EQ(step.action(*button), step.result);
        EXPECT_EQ(button->m_state, step.state);
        EXPECT_TRUE(Near(Shown(*button), kSlice[step.state]));
        std::vector<UINT> events;
        for (const support::BaseMessage& message : parent.messages) {
            // Every event comes with the button's id.
            EXPECT_EQ(message.id, 4u);
            events.push_back(message.code);
        }
        EXPECT_EQ(events, step.events);
        EXPECT_EQ(RedrawValues(parent), step.redraws);
        EXPECT_EQ(GetCursor(), step.cursor ? LoadCursorW(nullptr, step.cursor) : marker);
    }
}

TEST_F(ButtonTest, ACreatedDisabledButtonStartsInItsDisabledState) {
    const std::unique_ptr<TestButton> button = MakeButton(0);
    // Created disabled, the button is in state 3 and ignores the mouse until enabled.
    EXPECT_EQ(button->m_state, 3);
    EXPECT_TRUE(Near(Shown(*button), kSlice[3]));
    EXPECT_EQ(button->OnControlMouseMove(0, kInside), 0);
    button->SetControlEnabled(1);
    EXPECT_TRUE(Near(Shown(*button), kSlice[0]));
}

TEST_F(ButtonTest, EnablingKeepsTheBaseRules) {
    // Hidden: the state still follows, but nothing is asked of the parent.
    const std::unique_ptr<TestButton> hidden = MakeButton(1, 0);
    // SetControlEnabled on a hidden button changes the state without asking the parent for
    // anything.
    hidden->SetControlEnabled(0);
    EXPECT_EQ(hidden->IsEnabled(), 0);
    EXPECT_EQ(hidden->m_state, 3);
    EXPECT_TRUE(parent.updates.empty());
    // Through the base's SetEnabled: the repaint, then the base's own redraw.
    const std::unique_ptr<TestButton> shown = MakeButton(1);
    shown->SetEnabled(0);
    EXPECT_EQ(shown->IsEnabled(), 0);
    EXPECT_EQ(RedrawValues(parent), (std::vector<int>{0, 1}));
}

// Where the title's pixels are in the button's rectangle: one per pixel, true
// for exactly the colour.
std::vector<bool> InkOf(const DibSurface& surface, CRect rect, DWORD colour) {
    // Row by row, left to right, one entry per pixel; single-bit text lets exact equality find the
    // title.
    std::vector<bool> ink;
    for (LONG y = rect.top; y < rect.bottom; ++y) {
        for (LONG x = rect.left; x < rect.right; ++x)
            ink.push_back(surface.Pixel(x, y) == colour);
    }
    return ink;
}

// The mask moved by (dx, dy) inside a width-wide rectangle; what moves out is lost.
std::vector<bool> Shifted(const std::vector<bool>& ink, int width, int dx, int dy) {
    // Pixel (x, y) moves to (x + dx, y + dy). The loop bounds drop the last dx columns and dy rows
    // instead of writing past the row. With width 40 and a shift of 1, 1, index 0 moves to index
    // 41.
    const int height = static_cast<int>(ink.size()) / width;
    std::vector<bool> moved(ink.size(), false);
    for (int y = 0; y + dy < height; ++y) {
        for (int x = 0; x + dx < width; ++x)
            moved[(y + dy) * width + x + dx] = ink[y * width + x];
    }
    return moved;
}

TEST_F(ButtonTest, TheTitleIsDrawnInEverySliceGreyWhenDisabledAndSunkWhenPressed) {
    constexpr DWORD kTitle = 0xFFFFFFFF;
    constexpr DWORD kDisabledTitle = 0xFF808080;
    const std::unique_ptr<TestButton> button = MakeButton(1);
    button->SetTitle(L"HH");
    button->SetFont(L"Arial", 16, Gdiplus::FontStyleBold);
    button->SetTextColor(Gdiplus::Color(kTitle));
    // One bit per pixel: the title's pixels are exactly its colour.
    button->SetTextRenderingHint(Gdiplus::TextRenderingHintSingleBitPerPixelGridFit);
    const auto inkInState = [&](int state, DWORD colour) {
        // The state is set directly, so no event or redraw is involved and each slice can be drawn
        // in turn.
        button->m_state = state;
        Shown(*button);
        return InkOf(surface, CRect(kRect), colour);
    };
    button->SetUpdate(0, 0);
    const std::vector<bool> normal = inkInState(0, kTitle);
    ASSERT_GT(std::count(normal.begin(), normal.end(), true), 10) << "no title drawn";
    EXPECT_EQ(inkInState(1, kTitle), normal);
    // Pressed, the title moves one pixel right and one down.
    EXPECT_EQ(inkInState(2, kTitle), Shifted(normal, kRect.Width(), 1, 1));
    // Disabled, the same shape is drawn in grey, and no pixel is left white.
    EXPECT_EQ(inkInState(3, kDisabledTitle), normal);
    const std::vector<bool> whiteWhenDisabled = inkInState(3, kTitle);
    EXPECT_EQ(std::count(whiteWhenDisabled.begin(), whiteWhenDisabled.end(), true), 0);

    // A text rectangle on the left half keeps the title there.
    button->SetTextRect(CRect(0, 0, kRect.Width() / 2, kRect.Height()));
    button->SetUpdate(0, 0);
    const std::vector<bool> left = inkInState(0, kTitle);
    ASSERT_GT(std::count(left.begin(), left.end(), true), 10);
    for (int i = 0; i < static_cast<int>(left.size()); ++i) {
        if (left[i]) {
            // The column of pixel index i is i modulo the width, so every ink pixel must lie in
            // the left 20 columns.
            EXPECT_LT(i % kRect.Width(), kRect.Width() / 2) << "ink at " << i;
        }
    }

    // Without a title only the frames are drawn (stretched, their edges blend with the
    // strip's neighbouring frames).
    button->SetTitle(L"");
    button->SetUpdate(0, 0);
    for (int state = 0; state < 4; ++state) {
        SCOPED_TRACE(testing::Message() << "state " << state);
        button->m_state = state;
        Shown(*button);
        // Four pixels in from each edge, so only the slice's own colour is sampled.
        for (LONG y = kRect.top + 4; y < kRect.bottom - 4; ++y) {
            for (LONG x = kRect.left + 4; x < kRect.right - 4; ++x)
                ASSERT_TRUE(Near(surface.Pixel(x, y), kSlice[state])) << "at " << x << ", " << y;
        }
    }
}

TEST_F(ButtonTest, SetIconImageReplacesTheIcon) {
    const std::unique_ptr<TestButton> button = MakeButton(1);
    // The 20 by 20 image as two frames gives 10 by 20 icons, and the strip's four frames give 8 by
    // 8. A missing file clears the icon and its size. No call asks the parent for a redraw.
    EXPECT_EQ(button->SetIconImage(L"test_quadrants.png", 2), 1);
    EXPECT_EQ(button->m_icon_size, CSize(10, 20));
    EXPECT_EQ(button->m_icon_count, 2);
    EXPECT_EQ(button->SetIconImage(L"test_button_strip.png", 4), 1);
    EXPECT_EQ(button->m_icon_count, 4);
    EXPECT_EQ(button->m_icon_size, CSize(8, 8));
    EXPECT_EQ(button->SetIconImage(L"missing.png", 4), 0);
    EXPECT_EQ(button->m_icon, nullptr);
    EXPECT_EQ(button->m_icon_size, CSize());
    EXPECT_TRUE(parent.updates.empty());
}

// ---------------------------------------------------------------------------
// MText

// The bounding box of the pixels that differ from the background.
CRect InkBounds(const DibSurface& surface, CRect rect) {
    // Starts inverted, with right and bottom as the top left, so the first ink pixel sets all four
    // edges. With no ink, the result stays inverted and counts as empty.
    CRect bounds(rect.right, rect.bottom, rect.left, rect.top);
    for (LONG y = rect.top; y < rect.bottom; ++y) {
        for (LONG x = rect.left; x < rect.right; ++x) {
            // Anti-aliased edges count as ink as soon as they are not near the background.
            if (Near(surface.Pixel(x, y), kBackground))
                continue;
            bounds.left = std::min(bounds.left, x);
            bounds.top = std::min(bounds.top, y);
            bounds.right = std::max(bounds.right, x + 1);
            bounds.bottom = std::max(bounds.bottom, y + 1);
        }
    }
    return bounds;
}

class TextTest : public ::testing::Test {
protected:
    std::unique_ptr<TestText> MakeText(CRect rect, const wchar_t* title) {
        // Id 3, visible, with white text so it stands out from the dark background.
        auto text = std::make_unique<TestText>(&parent, 3, rect, title, 1);
        text->SetManager(&manager);
        text->SetTextColor(Gdiplus::Color(0xFFFFFFFF));
        parent.updates.clear();
        return text;
    }

    PaintManager manager;
    RecordingParent parent;
};

TEST_F(TextTest, AlignmentCodesPlaceTheTitleInTheirThird) {
    struct Case {
        UINT align;
        UINT valign;
        // Which third the title lands in, 0..2, across and down.
        int column;
        int row;
    };
    // Horizontal codes 0, 1 and 2 are left, centre and right; vertical codes 0, 4 and 8 are top,
    // centre and bottom. Any other code falls back to left or top, unlike the picture, which
    // centres on unknown codes.
    const std::vector<Case> cases = {
        {0, 0, 0, 0}, {1, 0, 1, 0}, {2, 0, 2, 0}, {0, 4, 0, 1}, {1, 4, 1, 1},
        {2, 8, 2, 2}, {0, 8, 0, 2}, {5, 0, 0, 0}, {0, 3, 0, 0}, {7, 9, 0, 0},
    };
    const CRect rect(3, 2, 3 + 150, 2 + 90);
    // 150 by 90 gives thirds of 50 across and 30 down, so column 1 must keep the ink within x 53
    // to 103.
    const int third = rect.Width() / 3;
    const int thirdDown = rect.Height() / 3;
    for (const Case& test : cases) {
        SCOPED_TRACE(testing::Message() << "codes " << test.align << ", " << test.valign);
        const std::unique_ptr<TestText> text = MakeText(rect, L"ab");
        text->SetAlignment(test.align, test.valign);
        DibSurface surface(160, 100);
        DrawFresh(*text, surface);
        const CRect ink = InkBounds(surface, rect);
        ASSERT_FALSE(ink.IsRectEmpty()) << "no title drawn";
        EXPECT_GE(ink.left, rect.left + test.column * third);
        EXPECT_LE(ink.right, rect.left + (test.column + 1) * third);
        EXPECT_GE(ink.top, rect.top + test.row * thirdDown);
        EXPECT_LE(ink.bottom, rect.top + (test.row + 1) * thirdDown);
    }
}

TEST_F(TextTest, MultiLineTextWrapsAndIsCentredVerticallyEvenWithTopCode) {
    const CRect rect(0, 0, 120, 120);
    const wchar_t* title = L"one two three four five six seven eight";
    // Draws the long title with top-left codes and returns where its ink lies.
    const auto inkOf = [&](int multiLine, int vcenter) {
        const std::unique_ptr<TestText> text = MakeText(rect, title);
        text->SetAlignment(0, 0);
        text->EnableMultiLine(multiLine);
        text->EnableVCenter(vcenter);
        DibSurface surface(120, 120);
        DrawFresh(*text, surface);
        return InkBounds(surface, rect);
    };
    const CRect single = inkOf(0, 0);
    const CRect wrapped = inkOf(1, 0);
    const CRect centred = inkOf(1, 1);
    ASSERT_FALSE(single.IsRectEmpty());
    // Wrapped: several lines from the top; one line does not wrap.
    EXPECT_GT(wrapped.Height(), 2 * single.Height());
    // The first line starts within one line's height of the top.
    EXPECT_LT(wrapped.top, single.Height());
    EXPECT_LE(wrapped.right, rect.right);
    // Centred: the same lines with equal room above and below.
    EXPECT_EQ(centred.Height(), wrapped.Height());
    // Centring moves the block down by more than 5 pixels and leaves the room above and below
    // within 5 pixels of each other.
    EXPECT_GT(centred.top, wrapped.top + 5);
    EXPECT_LE(std::abs(centred.top - (rect.bottom - centred.bottom)), 5)
        << "top " << centred.top << ", bottom " << centred.bottom;
    // Centring without multi-line changes nothing.
    EXPECT_EQ(inkOf(0, 1), single);
}

TEST_F(TextTest, TextBackFillsTheControlInsteadOfShowingTheBackground) {
    const CRect rect(10, 10, 70, 40);
    const std::unique_ptr<TestText> text = MakeText(rect, L"x");
    DibSurface surface(80, 50);
    DrawFresh(*text, surface);
    // Without a text back, the control leaves the background; the corner pixel is away from the
    // "x".
    EXPECT_TRUE(Near(surface.Pixel(rect.right - 2, rect.bottom - 2), kBackground));

    struct Step {
        int on;
        DWORD colour;
        int storedOn;
        DWORD storedColour;
        DWORD corner;
    };
    // Turning it on stores and shows the colour. Turning it off stores the new colour but draws no
    // fill. Each call asks for a redraw with flag 1.
    const std::vector<Step> steps = {
        {1, 0xFF3070A0, 1, 0xFF3070A0, 0xFF3070A0},
        // Already on: the colour stays.
        {1, 0xFF102030, 1, 0xFF3070A0, 0xFF3070A0},
        {0, 0xFF102030, 0, 0xFF102030, kBackground},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(testing::Message() << "on " << step.on);
        parent.updates.clear();
        text->EnableTextBack(step.on, Gdiplus::Color(step.colour));
        EXPECT_EQ(text->m_text_back, step.storedOn);
        EXPECT_EQ(text->m_text_back_color, step.storedColour);
        EXPECT_EQ(RedrawValues(parent), std::vector<int>{1});
        DrawFresh(*text, surface);
        EXPECT_TRUE(Near(surface.Pixel(rect.right - 2, rect.bottom - 2), step.corner));
        // Both corners of the control show the fill, and the pixel just outside does not.
        EXPECT_TRUE(Near(surface.Pixel(rect.left + 1, rect.top + 1), step.corner));
        EXPECT_TRUE(Near(surface.Pixel(rect.left - 1, rect.top - 1), kBackground));
    }
}

TEST_F(TextTest, TakesTheWheelAndRedrawsForItsScrollBar) {
    const std::unique_ptr<TestText> text = MakeText(CRect(0, 0, 10, 10), L"x");
    // Not enabled, yet it responds and takes a scroll, returning 1.
    EXPECT_EQ(text->IsEnabled(), 0);
    EXPECT_EQ(text->GetRresponse(), 1);
    EXPECT_EQ(text->OnControlScroll(1, 0, CPoint(5, 5)), 1);
    struct Case {
        UINT id;
        UINT event;
        std::vector<int> redraws;
    };
    // Only event 8 from child 1 asks for a redraw; another child or another event returns 0 with
    // no update.
    for (const Case& test : std::vector<Case>{{1, 8, {1}}, {2, 8, {}}, {1, 7, {}}}) {
        SCOPED_TRACE(testing::Message() << "child " << test.id << ", event " << test.event);
        parent.updates.clear();
        EXPECT_EQ(text->OnBaseMessage(test.id, test.event, 0, 0), 0);
        EXPECT_EQ(RedrawValues(parent), test.redraws);
    }
}

// ---------------------------------------------------------------------------
// CArea

TEST(VeneerArea, FillsFadesAndFrames) {
    constexpr DWORD kWhite = 0xFFFFFFFF;
    constexpr DWORD kFill = 0xFF1080F0;
    constexpr DWORD kFrame = 0xFF050505;
    constexpr int kWidth = 40;
    constexpr int kHeight = 30;
    // A line's opacity when the transparency runs from 0 % to 100 % over count lines.
    const auto fading = [](int line, int count) {
        return 255 - 255 * line / count;
    };
    struct Case {
        const char* name;
        std::function<void(TestArea&)> setup;
        std::function<DWORD(int x, int y)> expected;
    };
    const std::vector<Case> cases = {
        {"defaults: white at alpha 51 on every row", [](TestArea&) {},
         [](int, int) {
             // The default is white at 51 of 255, a fifth opaque, over the whole area.
             return Blend(kBackground, kWhite, 51);
         }},
        {"fade from top to bottom",
         [](TestArea& a) { a.SetTransparent(0, 100, RGB(0x10, 0x80, 0xF0)); },
         [&](int, int y) {
             return Blend(kBackground, kFill, fading(y, kHeight));
         }},
        {"fade from left to right",
         [](TestArea& a) {
             // Direction 0 fades across the columns instead of down the rows.
             a.m_direction = 0;
             a.SetTransparent(0, 100, RGB(0x10, 0x80, 0xF0));
         },
         [&](int x, int) {
             return Blend(kBackground, kFill, fading(x, kWidth));
         }},
        {"an unknown direction leaves the background", [](TestArea& a) { a.m_direction = 2; },
         [](int, int) {
             return kBackground;
         }},
        {"solid without a frame",
         [](TestArea& a) { a.SetTransparent(0, 0, RGB(0x10, 0x80, 0xF0)); },
         [](int, int) {
             return kFill;
         }},
        {"solid with a frame",
         [](TestArea& a) {
             a.SetTransparent(0, 0, RGB(0x10, 0x80, 0xF0));
             // The frame colour's alpha of 0xFE is close enough to opaque that the edge matches
             // kFrame within Near.
             a.SetFrame(1, Gdiplus::Color(0xFE050505), 3);
         },
         [](int x, int y) {
             // A one-pixel frame around the solid fill.
             const bool edge = x == 0 || y == 0 || x == kWidth - 1 || y == kHeight - 1;
             return edge ? kFrame : kFill;
         }},
        {"a frame only when both transparencies are 0",
         [](TestArea& a) {
             a.SetTransparent(0, 50, RGB(0x10, 0x80, 0xF0));
             a.SetFrame(1, Gdiplus::Color(0xFE050505), 3);
         },
         [](int, int y) {
             // With a transparency of 50 at the bottom, no frame is drawn and the opacity falls
             // only to about half: at y 29 it is 255 - 127 * 29 / 30 = 133.
             return Blend(kBackground, kFill, 255 - 127 * y / kHeight);
         }},
    };
    const CRect rect(6, 4, 6 + kWidth, 4 + kHeight);
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        RecordingParent parent;
        TestArea area(&parent, 1, rect, 1, 1);
        test.setup(area);
        // Whatever updates the setup caused, each asks for a redraw with flag 1.
        EXPECT_EQ(RedrawValues(parent), std::vector<int>(parent.updates.size(), 1));
        DibSurface surface(60, 40);
        DrawFresh(area, surface);
        for (int y = 0; y < kHeight; ++y) {
            for (int x = 0; x < kWidth; ++x) {
                // ASSERT stops the test at the first wrong pixel instead of reporting up to 1200
                // of them.
                ASSERT_TRUE(Near(surface.Pixel(rect.left + x, rect.top + y), test.expected(x, y)))
                    << "at " << x << ", " << y;
            }
        }
        EXPECT_TRUE(Near(surface.Pixel(rect.left - 1, rect.top - 1), kBackground));
        EXPECT_TRUE(Near(surface.Pixel(rect.right, rect.bottom), kBackground));
    }
}

// ---------------------------------------------------------------------------
// All four

TEST(VeneerBasicControls, RebuildingTheirDrawingsLeavesNoGdiObjectBehind) {
    PaintManager manager;
    TestPicture picture(nullptr, 1, CRect(0, 0, 40, 30), 1, 1);
    ASSERT_EQ(picture.SetImage(L"test_quadrants.png", 1), 1);
    // The modes and options are set so that each control builds a different kind of drawing.
    picture.SetShowMode(Veneer::SHOW_MODE_FRAME, 4);
    TestText text(nullptr, 2, CRect(0, 0, 60, 30), L"text", 1);
    text.SetManager(&manager);
    text.EnableTextBack(1, Gdiplus::Color(0xFF102030));
    TestButton button(nullptr, 3, CRect(0, 0, 40, 20), L"OK", 1, 1);
    button.SetManager(&manager);
    ASSERT_EQ(button.SetImage(L"test_button_strip.png", 4), 1);
    TestArea faded(nullptr, 4, CRect(0, 0, 40, 30), 1, 1);
    TestArea framed(nullptr, 5, CRect(0, 0, 40, 30), 1, 1);
    framed.SetTransparent(0, 0, RGB(0x10, 0x80, 0xF0));
    framed.SetFrame(1, Gdiplus::Color(0xFE050505), 1);
    const std::vector<MControl*> controls = {&picture, &text, &button, &faded, &framed};
    DibSurface surface(60, 30);
    const auto drawAll = [&] {
        for (MControl* control : controls)
            DrawFresh(*control, surface);
    };
    // The memory surfaces that the controls keep exist from the first drawing on.
    drawAll();
    // The first round already created what the controls keep, so any growth from here on comes
    // from the 200 repeated rounds.
    const long before = support::GdiHighWater();
    for (int i = 0; i < 200; ++i)
        drawAll();
    // 200 rounds of five drawings make 1000 drawings, so one object per drawing would pass the
    // limit of 50 many times over.
    EXPECT_LT(support::GdiHighWater() - before, 50);
}

// ---------------------------------------------------------------------------
// The control factory

constexpr const wchar_t* kFactoryNames[] = {
    L"CArea",        L"MText",         L"MPicture",      L"CPhotoFrame",   L"CSliderPicture",
    L"CGifPicture",  L"MProgress",     L"MSlider",       L"MLevelCtrl",    L"MButton",
    L"CImageButton", L"CTextButton",   L"CCheckButton",  L"CRadioButton",  L"CColorButton",
    L"MSpinButton",  L"CSpinButton",   L"CSwitchButton", L"CIconButton",   L"CTimerButton",
    L"CHelpButton",  L"MEdit",         L"MRichEdit",     L"MEditEx",       L"MComboBox",
    L"MTabCtrl",     L"MTabLayout",    L"MListBox",      L"MPalette",      L"CColorPalette",
    L"CColorSelect", L"CirclePalette", L"CComboBoxList", L"MenuItem",      L"KeyboardCtrl",
    L"CDeviceCtrl",  L"CFanDevCtrl",   L"MButton2",      L"CImageButton2", L"CTabCtrl2",
    L"CTabCtrlEx",   L"CTabCtrl5",     L"CHomeFuncCtrl",
};

// The names this build constructs; the others stand for widgets it leaves out.
bool Built(const wchar_t* name) {
    // Compared as std::wstring, so the text decides and not the pointer; the match is exact and
    // case-sensitive.
    const std::wstring built[] = {L"CArea", L"MText", L"MPicture", L"MButton"};
    return std::find(std::begin(built), std::end(built), name) != std::end(built);
}

TEST(VeneerFactory, BuildsTheFourBasicControlsByNameAndNothingElse) {
    // All 43 names the factory is asked for; only the four in Built make a control.
    ASSERT_EQ(std::size(kFactoryNames), 43u);
    PaintManager manager;
    RecordingParent parent;
    UINT id = 100;
    for (const wchar_t* name : kFactoryNames) {
        SCOPED_TRACE(testing::Message() << support::Utf8(name));
        const std::size_t before = manager.GetControls()->size();
        // ++id gives each name a fresh id, starting at 101, so GetControl finds only what this
        // name made.
        MControl* control =
            manager.CreateControl(&parent, name, ++id, CRect(0, 0, 10, 10), L"t", 1, 1);
        if (!Built(name)) {
            EXPECT_EQ(control, nullptr);
            EXPECT_EQ(manager.GetControls()->size(), before);
            EXPECT_EQ(manager.GetControl(id), nullptr);
            continue;
        }
        ASSERT_NE(control, nullptr);
        EXPECT_STREQ(control->GetClassNameW(), name);
        EXPECT_TRUE(control->IsClass(name));
        EXPECT_EQ(control->GetManager(), &manager);
        EXPECT_EQ(control->GetParantObject(), &parent);
        EXPECT_EQ(control->GetControlID(), id);
        EXPECT_EQ(manager.GetControls()->size(), before + 1);
        // A new control joins the end of the control list with its manager, parent and id set.
        EXPECT_EQ(manager.GetControls()->back(), control);
    }
    // Case changes, spaces, a prefix, a longer name, an empty name and null are all refused for
    // kinds 0, 1 and 2, and nothing is added.
    const wchar_t* const refused[] = {L"mbutton", L"MBUTTON", L"Mbutton", L"carea", L"MText ",
                                      L" MText",  L"MTex",    L"MTextX",  L"",      nullptr};
    for (const wchar_t* name : refused) {
        SCOPED_TRACE(testing::Message() << (name ? support::Utf8(name) : "null"));
        for (const unsigned kind : {0u, 1u, 2u}) {
            const std::size_t before = manager.GetControls()->size();
            EXPECT_EQ(
                manager.CreateControl(kind, &parent, name, 999, CRect(0, 0, 10, 10), L"", 1, 1),
                nullptr);
            EXPECT_EQ(manager.GetControls()->size(), before);
        }
    }
    EXPECT_EQ(manager.GetControl(999), nullptr);
}

TEST(VeneerFactory, PassesTheFlagsEachClassTakes) {
    PaintManager manager;
    struct Case {
        const wchar_t* name;
        int visible;
        int enabled;
        int isVisible;
        int isEnabled;
        const char* title;
    };
    // CArea is always enabled and MText never, whatever is passed, while MPicture and MButton take
    // both flags. MPicture keeps an empty title though one is passed. A null title means the case
    // checks none.
    const std::vector<Case> cases = {
        {L"CArea", 1, 0, 1, 1, nullptr},  {L"CArea", 0, 1, 0, 1, nullptr},
        {L"MText", 1, 1, 1, 0, "text"},   {L"MText", 0, 0, 0, 0, "text"},
        {L"MPicture", 1, 0, 1, 0, ""},    {L"MPicture", 0, 1, 0, 1, ""},
        {L"MButton", 1, 0, 1, 0, "text"}, {L"MButton", 0, 1, 0, 1, "text"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(testing::Message() << support::Utf8(test.name) << " visible " << test.visible
                                        << " enabled " << test.enabled);
        MControl* control = manager.CreateControl(nullptr, test.name, 1, CRect(0, 0, 10, 10),
                                                  L"text", test.visible, test.enabled);
        ASSERT_NE(control, nullptr);
        EXPECT_EQ(control->IsVisible(), test.isVisible);
        EXPECT_EQ(control->IsEnabled(), test.isEnabled);
        EXPECT_EQ(control->GetRresponse(), 1);
        if (test.title) {
            auto* font = dynamic_cast<Veneer::MControlFont*>(control);
            ASSERT_NE(font, nullptr);
            // GetTitle's wide text is turned into UTF-8 to compare with the expected narrow
            // string.
            EXPECT_EQ(support::Utf8(font->GetTitle().c_str()), test.title);
        }
    }
    // A null text is an empty title.
    auto* button = dynamic_cast<Veneer::MButton*>(
        manager.CreateControl(nullptr, L"MButton", 2, CRect(), nullptr, 1, 1));
    ASSERT_NE(button, nullptr);
    EXPECT_TRUE(button->GetTitle().IsEmpty());
}

TEST(VeneerFactory, KindChoosesTheListAndTheFirstOfTwoEqualIdsIsFound) {
    PaintManager manager;
    // CreateArea puts the area in a list of its own; kind 1 adds to the control list as the call
    // without a kind does.
    MControl* area = manager.CreateArea(nullptr, L"CArea", 7, CRect(0, 0, 10, 10), L"", 1, 1);
    MControl* first = manager.CreateControl(nullptr, L"MText", 8, CRect(0, 0, 10, 10), L"", 1, 1);
    MControl* second =
        manager.CreateControl(1, nullptr, L"MButton", 8, CRect(0, 0, 10, 10), L"", 1, 1);
    // Kind 2 returns a control in no list, so the test owns and deletes it.
    const std::unique_ptr<MControl> loose(
        manager.CreateControl(2, nullptr, L"MButton", 9, CRect(0, 0, 10, 10), L"", 1, 1));
    ASSERT_NE(area, nullptr);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    ASSERT_NE(loose, nullptr);
    // The area list is searched after the control list.
    EXPECT_EQ(manager.GetControl(7), area);
    EXPECT_EQ(*manager.GetControls(), (std::vector<MControl*>{first, second}));
    // Two controls share id 8; the lookup returns the one created first.
    EXPECT_EQ(manager.GetControl(8), first);
    // Kind 2: attached, in no list.
    EXPECT_EQ(loose->GetManager(), &manager);
    EXPECT_EQ(manager.GetControl(9), nullptr);
}

TEST(VeneerFactory, ALaterControlIsDrawnAboveAndAnUnlistedOneNever) {
    constexpr DWORD kRed = 0xFFF01010;
    constexpr DWORD kGreen = 0xFF10F010;
    constexpr DWORD kBlue = 0xFF1010F0;
    PaintManager manager;
    // The area made by CreateArea is drawn before the control list, so it lies underneath; both
    // areas are created with enabled 0.
    auto* below = dynamic_cast<Veneer::CArea*>(
        manager.CreateArea(nullptr, L"CArea", 1, CRect(0, 0, 30, 20), L"", 1, 0));
    auto* area = dynamic_cast<Veneer::CArea*>(
        manager.CreateControl(nullptr, L"CArea", 2, CRect(0, 0, 30, 20), L"", 1, 0));
    auto* text = dynamic_cast<Veneer::MText*>(
        manager.CreateControl(nullptr, L"MText", 3, CRect(10, 0, 40, 20), L"", 1, 1));
    const std::unique_ptr<MControl> loose(
        manager.CreateControl(2, nullptr, L"CArea", 4, CRect(0, 0, 40, 20), L"", 1, 1));
    ASSERT_NE(below, nullptr);
    ASSERT_NE(area, nullptr);
    ASSERT_NE(text, nullptr);
    ASSERT_NE(loose, nullptr);
    below->SetTransparent(0, 0, RGB(0x10, 0x10, 0xF0));
    area->SetTransparent(0, 0, RGB(0xF0, 0x10, 0x10));
    text->EnableTextBack(1, Gdiplus::Color(kGreen));
    dynamic_cast<Veneer::CArea&>(*loose).SetTransparent(0, 0, RGB(0x80, 0x80, 0x80));
    EXPECT_EQ(manager.GetControls()->back(), text);

    // Created already filled with the background, since the manager draws straight onto it without
    // DrawFresh.
    DibSurface surface(50, 30, kBackground);
    manager.DrawControl(surface.Dc(), CRect(0, 0, 50, 30));
    // At x 5 only the red area and the blue one below it lie, and red is on top. From x 10, the
    // green text, created after the area, covers it. The grey loose area spans 0 to 40, so had it
    // been drawn, the first three samples would be grey.
    const std::vector<Sample> samples = {
        {5, 10, kRed}, {20, 10, kGreen}, {35, 10, kGreen}, {45, 10, kBackground}};
    for (const Sample& sample : samples) {
        SCOPED_TRACE(testing::Message() << "at " << sample.x << ", " << sample.y);
        EXPECT_TRUE(Near(surface.Pixel(sample.x, sample.y), sample.colour));
    }
    // The area below the control list shows where nothing covers it.
    area->SetVisible(0);
    text->SetVisible(0);
    surface.Fill(kBackground);
    manager.DrawControl(surface.Dc(), CRect(0, 0, 50, 30));
    // With the listed controls hidden, the blue area below shows at x 5, and x 35, beyond its
    // 30-pixel width, stays background.
    EXPECT_TRUE(Near(surface.Pixel(5, 10), kBlue));
    EXPECT_TRUE(Near(surface.Pixel(35, 10), kBackground));
}

TEST(VeneerFactory, AnUnlistedButtonIsNotRouted) {
    ManagerHost host;
    ASSERT_NE(host.CreateHost(CRect(0, 0, 100, 40), false), nullptr);
    RecordingParent parent;
    MControl* listed =
        host.manager.CreateControl(&parent, L"MButton", 1, CRect(0, 0, 40, 20), L"", 1, 1);
    const std::unique_ptr<MControl> loose(
        host.manager.CreateControl(2, &parent, L"MButton", 2, CRect(50, 0, 90, 20), L"", 1, 1));
    ASSERT_NE(listed, nullptr);
    ASSERT_NE(loose, nullptr);
    // Each point gets a move, a press with MK_LBUTTON and a release: (10, 10) lies on the listed
    // button and (60, 10) on the loose one.
    for (const CPoint point : {CPoint(10, 10), CPoint(60, 10)}) {
        host.manager.OnMouseMove(0, point);
        host.manager.OnLButtonDown(MK_LBUTTON, point);
        host.manager.OnLButtonUp(0, point);
    }
    std::vector<std::pair<UINT, UINT>> events;
    for (const support::BaseMessage& message : parent.messages)
        events.emplace_back(message.id, message.code);
    // The listed button is pressed and clicked; the other one hears nothing.
    EXPECT_EQ(events, (std::vector<std::pair<UINT, UINT>>{{1, 1}, {1, 2}}));
}

} // namespace
