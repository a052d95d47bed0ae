// The drawing helpers: image loading against images of known pixels (and known
// faults) drawn by images/draw_test_images.py, nine-grid drawing, fills, text,
// gradients, alpha transitions, geometry and BMP writing.

#include <veneer/CRect.h>
#include <veneer/CString.h>
#include <veneer/Handles.h>
#include <veneer/MRender.h>
#include "support/ChildProcess.h"
#include "support/DibSurface.h"
#include "support/GdiGauge.h"
#include "support/GdiplusEnvironment.h"
#include "support/Text.h"
#include "support/VeneerPrinters.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

using Veneer::CPoint;
using Veneer::CRect;
using Veneer::CString;
using Veneer::MRender;

namespace {

using Image = std::unique_ptr<Gdiplus::Image>;

// The call runs during static initialisation, before any test body, and every test below creates
// GDI+ objects; the pointer itself is never read again.
[[maybe_unused]] ::testing::Environment* const g_gdiplus = support::StartGdiplusForAllTests();

// The colours the script draws, as ARGB.
constexpr DWORD kNine[3][3] = {
    {0xFFC01010, 0xFF10C010, 0xFF1010C0},
    {0xFFC0C010, 0xFF10C0C0, 0xFFC010C0},
    {0xFF804000, 0xFF008040, 0xFF400080},
};
// One colour for each of the four frames of strip.png, left to right: 4 frames of kFrame pixels
// make the 32 x 8 image the loading cases expect.
constexpr DWORD kStrip[4] = {0xFFE02020, 0xFF20E020, 0xFF2020E0, 0xFFE0E020};
// Both the width and the height of one strip frame; frame i covers x from 8 × i to 8 × i + 7.
constexpr int kFrame = 8;

// An empty name yields the folder itself, which the loading cases expect to be refused like any
// other non-image.
std::wstring ImagePath(const wchar_t* name) {
    return ProgramFolder() + L"render_images\\" + name;
}

// Sixteen chars hold "0x", eight hex digits and the terminating zero, so the output is never cut
// short.
std::string Hex(DWORD value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08lX", static_cast<unsigned long>(value));
    return text;
}

// Each channel within tolerance; alpha only when asked (GDI writes alpha 0).
testing::AssertionResult Near(DWORD actual, DWORD expected, int tolerance = 2,
                              bool withAlpha = true) {
    // Blue is at shift 0, then green, red and, only when withAlpha, alpha at 24. For example
    // 0x80800000 against 0x7F810100 passes at tolerance 2, because every byte differs by at most
    // 1.
    for (int shift = 0; shift < (withAlpha ? 32 : 24); shift += 8) {
        const int a = actual >> shift & 0xFF;
        const int e = expected >> shift & 0xFF;
        if (std::abs(a - e) > tolerance)
            return testing::AssertionFailure() << Hex(actual) << " is not near " << Hex(expected);
    }
    return testing::AssertionSuccess();
}

// For surfaces filled through GDI, whose alpha byte is not to be trusted; the alpha difference is
// simply ignored.
testing::AssertionResult NearRgb(DWORD actual, DWORD expected, int tolerance = 2) {
    return Near(actual, expected, tolerance, false);
}

// A pixel of any image, copied out unchanged (alpha included).
DWORD ImagePixel(Gdiplus::Image& image, int x, int y) {
    // The copy is always 32bppARGB, so palette, 24-bit and JPEG sources all read back as one ARGB
    // layout.
    Gdiplus::Bitmap copy(static_cast<INT>(image.GetWidth()), static_cast<INT>(image.GetHeight()),
                         PixelFormat32bppARGB);
    {
        // The Graphics is scoped so it is destroyed, and its drawing finished, before GetPixel
        // reads the copy.
        Gdiplus::Graphics g(&copy);
        // Source copy writes each source pixel's ARGB into the copy as it is, instead of blending
        // it with the copy's initial contents, so half-transparent pixels keep their own alpha.
        g.SetCompositingMode(Gdiplus::CompositingModeSourceCopy);
        g.DrawImage(&image, 0, 0, static_cast<INT>(image.GetWidth()),
                    static_cast<INT>(image.GetHeight()));
    }
    Gdiplus::Color colour;
    copy.GetPixel(x, y, &colour);
    return colour.GetValue();
}

// One expected pixel: its position in the image or surface and its ARGB value.
struct Sample {
    int x;
    int y;
    DWORD argb;
};

// ---------------------------------------------------------------- loading

TEST(MRenderLoading, FilesLoadOnlyWhenSoundAndWithinTheSizeLimits) {
    // A case with width 0 must be refused; height is then ignored.
    struct Case {
        const wchar_t* file;
        UINT width; // 0: refused
        UINT height;
    };
    const Case cases[] = {
        {L"argb_2x2.png", 2, 2},
        {L"nine_grid.png", 30, 30},
        {L"strip.png", 32, 8},
        {L"side_16384.png", 16384, 1},
        {L"rgb_3x2.bmp", 3, 2},
        {L"palette_2x2.gif", 2, 2},
        {L"grey_16x8.jpg", 16, 8},
        {L"missing.png", 0, 0},
        {L"", 0, 0},
        {L"not_an_image.png", 0, 0},
        {L"truncated.png", 0, 0},
        {L"truncated.bmp", 0, 0},
        {L"huge_header.png", 0, 0},
        {L"huge_header.gif", 0, 0},
        {L"huge_header.jpg", 0, 0},
        {L"side_16385.png", 0, 0},
        {L"side_16385.bmp", 0, 0},
        {L"pixels_8193x8193.png", 0, 0},
        {L"pixels_16384x16384.png", 0, 0},
        // A format whose size cannot be read before decoding is not taken.
        {L"icon.ico", 0, 0},
    };
    // Each file is loaded separately, so one bad file cannot hide the result of another.
    for (const Case& c : cases) {
        SCOPED_TRACE(support::Utf8(c.file));
        // Only the load is timed; the steady clock cannot jump backwards during the measurement.
        const auto start = std::chrono::steady_clock::now();
        const Image image(MRender::LoadImageFromFile(ImagePath(c.file).c_str()));
        const auto took = std::chrono::steady_clock::now() - start;
        // Refused files stop here; the size checks below would dereference a null image.
        if (c.width == 0) {
            EXPECT_EQ(image, nullptr);
            // Refused from the header, without decoding what it declares.
            EXPECT_LT(took, std::chrono::milliseconds(300));
            continue;
        }
        // ASSERT rather than EXPECT, because the width and height reads below need an image.
        ASSERT_NE(image, nullptr);
        EXPECT_EQ(image->GetWidth(), c.width);
        EXPECT_EQ(image->GetHeight(), c.height);
    }
}

TEST(MRenderLoading, LoadedImagesHoldTheDrawnPixels) {
    struct Case {
        const wchar_t* file;
        std::vector<Sample> pixels;
    };
    // The 2 x 2 PNG holds one half-transparent and one fully transparent pixel; the JPEG is lossy,
    // so only the grey it is filled with is sampled, within Near's tolerance of 2.
    const Case cases[] = {
        {L"argb_2x2.png",
         {{0, 0, 0xFFFF0000}, {1, 0, 0x8000FF00}, {0, 1, 0xFF0000FF}, {1, 1, 0x00FFFFFF}}},
        {L"rgb_3x2.bmp",
         {{0, 0, 0xFFFF0000},
          {1, 0, 0xFF00FF00},
          {2, 0, 0xFF0000FF},
          {0, 1, 0xFF102030},
          {1, 1, 0xFF808080},
          {2, 1, 0xFFFFFFFF}}},
        {L"palette_2x2.gif",
         {{0, 0, 0xFFFF0000}, {1, 0, 0xFF00FF00}, {0, 1, 0xFF0000FF}, {1, 1, 0xFFFFFFFF}}},
        {L"grey_16x8.jpg", {{3, 3, 0xFF808080}, {12, 4, 0xFF808080}}},
        {L"strip.png",
         {{4, 4, kStrip[0]}, {12, 4, kStrip[1]}, {20, 4, kStrip[2]}, {28, 4, kStrip[3]}}},
    };
    for (const Case& c : cases) {
        // No SCOPED_TRACE here; the failure message names the pixel, and the case order above
        // tells the file.
        const Image image(MRender::LoadImageFromFile(ImagePath(c.file).c_str()));
        ASSERT_NE(image, nullptr);
        // Pixels go through ImagePixel, so every format is compared in the same 32-bit ARGB form.
        for (const Sample& s : c.pixels) {
            const DWORD pixel = ImagePixel(*image, s.x, s.y);
            // A fully transparent pixel has no colour to compare.
            EXPECT_TRUE(s.argb >> 24 ? Near(pixel, s.argb) : Near(pixel >> 24, 0))
                << "pixel " << s.x << ',' << s.y;
        }
    }
}

TEST(MRenderLoading, ThumbnailCopiesTakeTheAskedSize) {
    struct Case {
        const wchar_t* file;
        int width, height;
        UINT expectedWidth; // 0: no image
        UINT expectedHeight;
    };
    // 0 x 0 keeps the file's own 32 x 8; 64 x 16 doubles it and 16 x 4 halves it. Sizes with a
    // zero, a negative, a 20000 side or 81 million pixels give no image at all.
    const Case cases[] = {
        {L"strip.png", 0, 0, 32, 8},
        {L"strip.png", 64, 16, 64, 16},
        {L"strip.png", 16, 4, 16, 4},
        // A single zero is no size.
        {L"strip.png", 0, 4, 0, 0},
        {L"strip.png", -1, 4, 0, 0},
        {L"strip.png", 20000, 1, 0, 0},
        {L"strip.png", 9000, 9000, 0, 0},
        {L"missing.png", 0, 0, 0, 0},
        {L"truncated.png", 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        // The trace shows the asked size, which tells the strip.png cases apart.
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height);
        const Image image(
            MRender::LoadImageFromFileEx(ImagePath(c.file).c_str(), c.width, c.height));
        if (c.expectedWidth == 0) {
            EXPECT_EQ(image, nullptr);
            continue;
        }
        ASSERT_NE(image, nullptr);
        EXPECT_EQ(image->GetWidth(), c.expectedWidth);
        EXPECT_EQ(image->GetHeight(), c.expectedHeight);
        // Each frame keeps its colour at its centre (where the copy is no smaller).
        const UINT frame = c.expectedWidth / 4;
        // The loop stops at once when a frame is narrower than kFrame: for the 16 x 4 copy the
        // frame is 4 wide and its pixels may blend with the neighbouring frame's colour.
        for (int i = 0; i < 4 && frame >= kFrame; ++i)
            EXPECT_TRUE(Near(ImagePixel(*image, static_cast<int>(frame * i + frame / 2),
                                        static_cast<int>(c.expectedHeight / 2)),
                             kStrip[i]))
                << "frame " << i;
    }
}

TEST(MRenderLoading, ResourceImagesLoadByIdTypeAndModule) {
    // A null name gives the module of the running program, whose resources hold ids 7, 8 and 9.
    const HINSTANCE program = GetModuleHandleW(nullptr);
    // GetModuleHandleW does not load anything, so this only finds the library when it is already
    // loaded into the test process.
    const HINSTANCE library = GetModuleHandleW(L"Veneer.dll");
    ASSERT_NE(library, nullptr);
    struct Case {
        const char* name;
        UINT id;
        const wchar_t* type;
        HINSTANCE module;
        UINT width; // 0: no image
        UINT height;
    };
    // Id 0x10007 has 7 in its low 16 bits; if it were cut to 16 bits it would find the program's
    // PNG, so it must come back as no image.
    const Case cases[] = {
        {"the program's PNG", 7, L"PNG", program, 2, 2},
        {"the library's scroll-bar image", 101, L"PNG", library, 32, 8},
        {"an id that is not there", 10, L"PNG", program, 0, 0},
        {"a type that is not there", 7, L"GIF", program, 0, 0},
        {"an id beyond 16 bits", 0x10000 + 7, L"PNG", program, 0, 0},
        {"another module", 7, L"PNG", library, 0, 0},
        {"bytes that are no image", 8, L"PNG", program, 0, 0},
        {"a header that declares 30000 x 30000", 9, L"PNG", program, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Image image(MRender::LoadImageFromIDResource(c.id, c.type, c.module));
        if (c.width == 0) {
            EXPECT_EQ(image, nullptr);
            continue;
        }
        ASSERT_NE(image, nullptr);
        EXPECT_EQ(image->GetWidth(), c.width);
        EXPECT_EQ(image->GetHeight(), c.height);
    }
    // The resource image decodes from its own copy of the bytes as long as it lives.
    const Image image(MRender::LoadImageFromIDResource(7, L"PNG", program));
    ASSERT_NE(image, nullptr);
    // Top-left and bottom-left of the 2 x 2 resource image, read after the loading call has
    // returned.
    EXPECT_TRUE(Near(ImagePixel(*image, 0, 0), 0xFFFF0000));
    EXPECT_TRUE(Near(ImagePixel(*image, 0, 1), 0xFF0000FF));
}

TEST(MRenderLoading, IconsComeFromTheFileWithoutWritingToTheCallersPath) {
    // The icon.ico the plain loader refuses as an image is taken here as an icon.
    const Veneer::UniqueIcon icon(MRender::LoadIconFromFile(ImagePath(L"icon.ico").c_str()));
    ASSERT_TRUE(icon);
    // GetIconInfo hands back its own colour and mask bitmaps; the caller must delete them, so both
    // go straight into UniqueBitmaps.
    ICONINFO info{};
    ASSERT_TRUE(GetIconInfo(icon.Get(), &info));
    const Veneer::UniqueBitmap colour(info.hbmColor);
    const Veneer::UniqueBitmap mask(info.hbmMask);
    // Only the colour bitmap is checked; the mask is held just so it is deleted.
    EXPECT_TRUE(colour);

    // The system writes a program's path into the buffer it is handed when
    // the file is missing; a string that shares its text must not see that.
    const CString path = L"Z:\\no such folder\\x.q";
    // The copy may share its text buffer with path, which is what makes the check below
    // meaningful.
    const CString shared = path;
    // The result is expected to be empty but only its effect on the strings is checked; the holder
    // releases whatever it got.
    const Veneer::UniqueIcon none(MRender::LoadIconFromFile(shared));
    // Compared against a fresh literal, so a shared buffer written by the system would show here.
    EXPECT_TRUE(path == CString(L"Z:\\no such folder\\x.q"));
    EXPECT_TRUE(shared == path);
}

// ---------------------------------------------------------------- nine-grid

struct Borders {
    // Widths, in source pixels, of the four strips kept unstretched at the image's edges.
    int left, top, right, bottom;
};

// One nine-grid draw: destination on the surface, source rectangle in the image, borders and the
// pixels to check.
struct FrameCase {
    const char* name;
    CRect dest;
    Gdiplus::Rect source;
    Borders borders;
    // A kBackground sample demands an exact match, so even a faint stray pixel fails.
    std::vector<Sample> samples; // kBackground where nothing may be drawn
};

// All zero, alpha included; any drawn pixel of the test images has nonzero alpha, so untouched and
// drawn pixels differ.
constexpr DWORD kBackground = 0x00000000;

// Each case gets a fresh 100 x 80 surface, so what one case draws cannot make another pass.
void CheckFrames(Gdiplus::Image* image, std::span<const FrameCase> cases) {
    for (const FrameCase& c : cases) {
        SCOPED_TRACE(c.name);
        support::DibSurface surface(100, 80, kBackground);
        ASSERT_TRUE(surface.Ready());
        {
            // The Graphics is scoped so GDI+ finishes drawing into the DC before the surface's
            // pixels are read.
            Gdiplus::Graphics g(surface.Dc());
            const Borders& b = c.borders;
            // The four-border variant; the source rectangle is unpacked into its x, y, width and
            // height.
            MRender::DrawImageFrameMID(g, image, c.dest, c.source.X, c.source.Y, c.source.Width,
                                       c.source.Height, b.left, b.top, b.right, b.bottom);
        }
        for (const Sample& s : c.samples) {
            const DWORD pixel = surface.Pixel(s.x, s.y);
            // Background samples are compared exactly; drawn ones with Near's default tolerance.
            if (s.argb == kBackground)
                EXPECT_EQ(pixel, kBackground) << "at " << s.x << ',' << s.y;
            else
                EXPECT_TRUE(Near(pixel, s.argb)) << "at " << s.x << ',' << s.y;
        }
    }
}

TEST(MRenderNineGrid, AnIdentitySizedDrawReproducesTheSource) {
    struct Case {
        const wchar_t* file;
        Gdiplus::Rect source;
        int border;
    };
    // The last case takes the third strip frame, from x 16, to check a source rectangle that does
    // not start at the image's corner.
    const Case cases[] = {
        {L"nine_grid.png", {0, 0, 30, 30}, 10},
        {L"nine_grid.png", {0, 0, 30, 30}, 4},
        {L"nine_grid.png", {10, 0, 20, 30}, 7},
        {L"strip.png", {2 * kFrame, 0, kFrame, kFrame}, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "border " << c.border << " from x " << c.source.X);
        const Image image(MRender::LoadImageFromFile(ImagePath(c.file).c_str()));
        ASSERT_NE(image, nullptr);
        // Two spare pixels on every side: the draw goes at (2, 2), and the corner pixel checked at
        // the end must stay background.
        support::DibSurface surface(c.source.Width + 4, c.source.Height + 4, kBackground);
        {
            Gdiplus::Graphics g(surface.Dc());
            MRender::DrawImageFrame(
                g, image.get(), CRect(2, 2, 2 + c.source.Width, 2 + c.source.Height), c.source.X,
                c.source.Y, c.source.Width, c.source.Height, c.border);
        }
        // Counting mismatches gives one failure line instead of one per pixel, up to 900 for the
        // 30 x 30 source.
        int mismatches = 0;
        for (int y = 0; y < c.source.Height; ++y)
            for (int x = 0; x < c.source.Width; ++x)
                if (!Near(surface.Pixel(x + 2, y + 2),
                          ImagePixel(*image, c.source.X + x, c.source.Y + y)))
                    ++mismatches;
        EXPECT_EQ(mismatches, 0);
        EXPECT_EQ(surface.Pixel(0, 0), kBackground);
    }
}

TEST(MRenderNineGrid, StretchedPiecesKeepTheirColours) {
    const Image image(MRender::LoadImageFromFile(ImagePath(L"nine_grid.png").c_str()));
    ASSERT_NE(image, nullptr);
    // Destination (5, 5)-(95, 65): corners 10 x 10, edges stretched between them.
    const std::vector<Sample> nine = {
        {10, 10, kNine[0][0]}, {50, 10, kNine[0][1]}, {90, 10, kNine[0][2]}, {10, 35, kNine[1][0]},
        {50, 35, kNine[1][1]}, {90, 35, kNine[1][2]}, {10, 60, kNine[2][0]}, {50, 60, kNine[2][1]},
        {90, 60, kNine[2][2]}, {2, 2, kBackground},   {97, 70, kBackground},
    };
    // For the 90 x 60 destination, the 10-pixel corners stay 10 x 10 and the edges stretch to 70
    // wide or 40 high. The second case's source is just the centre block, stretched over the whole
    // destination with no borders.
    const FrameCase cases[] = {
        {"one border for all sides", {5, 5, 95, 65}, {0, 0, 30, 30}, {10, 10, 10, 10}, nine},
        {"the centre block alone, no borders",
         {5, 5, 95, 65},
         {10, 10, 10, 10},
         {0, 0, 0, 0},
         {{20, 20, kNine[1][1]}, {50, 35, kNine[1][1]}, {2, 2, kBackground}}},
        {"left and bottom borders only",
         {0, 0, 100, 80},
         {0, 0, 30, 30},
         {10, 0, 0, 10},
         // Bottom-left corner as is; the left edge, the bottom edge and the
         // centre each stretch two blocks.
         {{5, 75, kNine[2][0]},
          {5, 10, kNine[0][0]},
          {5, 60, kNine[1][0]},
          {30, 75, kNine[2][1]},
          {80, 75, kNine[2][2]},
          {30, 10, kNine[0][1]},
          {80, 60, kNine[1][2]}}},
    };
    CheckFrames(image.get(), cases);
}

TEST(MRenderNineGrid, BordersWiderThanTheSpaceAreFittedNotMirrored) {
    const Image image(MRender::LoadImageFromFile(ImagePath(L"nine_grid.png").c_str()));
    ASSERT_NE(image, nullptr);
    // The first case fits 20 pixels of borders into 10, five each; the fourth asks for 40 pixels
    // of borders from a 30-pixel source, so the middle column and row have no source; the fifth's
    // negative borders stretch the whole image as one piece.
    const FrameCase cases[] = {
        {"destination narrower than both borders: halves, no centre",
         {0, 0, 10, 60},
         {0, 0, 30, 30},
         {10, 10, 10, 10},
         {{2, 30, kNine[1][0]}, {7, 30, kNine[1][2]}, {2, 4, kNine[0][0]}, {7, 55, kNine[2][2]}}},
        {"destination lower than both borders",
         {0, 0, 60, 10},
         {0, 0, 30, 30},
         {10, 10, 10, 10},
         {{30, 2, kNine[0][1]}, {30, 7, kNine[2][1]}}},
        {"borders shared in proportion",
         {0, 0, 15, 60},
         {0, 0, 30, 30},
         {20, 10, 10, 10},
         // 20 and 10 over 15 pixels: 10 and 5 (halves would put x 8 on the right).
         {{2, 30, kNine[1][0]}, {8, 30, kNine[1][1]}, {12, 30, kNine[1][2]}}},
        {"source narrower than both borders: the centre has nothing to show",
         {0, 0, 60, 60},
         {0, 0, 30, 30},
         {20, 20, 20, 20},
         {{30, 30, kBackground}, {30, 5, kBackground}, {5, 5, kNine[0][0]}, {55, 55, kNine[2][2]}}},
        {"negative borders count as none",
         {0, 0, 60, 60},
         {0, 0, 30, 30},
         {-5, -5, -5, -5},
         {{10, 10, kNine[0][0]}, {30, 30, kNine[1][1]}, {50, 50, kNine[2][2]}}},
        {"an empty destination draws nothing",
         {20, 20, 20, 60},
         {0, 0, 30, 30},
         {10, 10, 10, 10},
         {{20, 30, kBackground}, {19, 30, kBackground}, {10, 10, kBackground}}},
    };
    // Each case is checked on its own fresh surface by CheckFrames.
    CheckFrames(image.get(), cases);
    // No image: nothing drawn, nothing fails.
    support::DibSurface surface(10, 10, kBackground);
    {
        Gdiplus::Graphics g(surface.Dc());
        // The single-border overload with a null image must return without touching the surface.
        MRender::DrawImageFrame(g, nullptr, CRect(0, 0, 10, 10), 0, 0, 30, 30, 2);
    }
    EXPECT_TRUE(surface.AllPixelsAre(kBackground));
}

// ---------------------------------------------------------------- fills and bitmaps

TEST(MRenderFill, SolidRectanglesAndColoursFillExactlyTheirArea) {
    // Alpha 0xFF makes the black starting fill opaque, so the unfilled gap is a true black.
    support::DibSurface surface(40, 40, 0xFF000000);
    ASSERT_TRUE(surface.Ready());
    const RECT first{2, 2, 18, 18};
    MRender::FillSolidRect(surface.Dc(), &first, RGB(0x20, 0x40, 0x60));
    EXPECT_EQ(GetBkColor(surface.Dc()), RGB(0x20, 0x40, 0x60)); // left set
    // The x, y, width, height overload: 22, 2, 16, 16 covers x 22 to 37, leaving x 18 to 21
    // unfilled between the two rectangles.
    MRender::FillSolidRect(surface.Dc(), 22, 2, 16, 16, RGB(0xA0, 0xB0, 0xC0));
    EXPECT_EQ(GetBkColor(surface.Dc()), RGB(0xA0, 0xB0, 0xC0));
    EXPECT_TRUE(NearRgb(surface.Pixel(10, 10), 0x204060));
    EXPECT_TRUE(NearRgb(surface.Pixel(30, 10), 0xA0B0C0));
    // x 20 lies in the gap between the first fill, which ends before 18, and the second, which
    // starts at 22.
    EXPECT_TRUE(NearRgb(surface.Pixel(20, 10), 0x000000));

    struct Case {
        DWORD argb;
        std::optional<DWORD> expected; // none: the surface stays as it was
    };
    // Alpha 0 draws nothing, whatever the colour. 0x80FF0000 stores red premultiplied: 255 × 128 /
    // 255 = 128, so 0x80800000; 0x01FF0000 likewise gives red 255 × 1 / 255 = 1.
    const Case cases[] = {
        {0x00FF0000, std::nullopt}, {0x00FFFFFF, std::nullopt},
        {0xFF00FF00, 0xFF00FF00},   {0x80FF0000, 0x80800000}, // premultiplied in the DIB
        {0x01FF0000, 0x01010000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Hex(c.argb));
        // The canvas starts as all-zero ARGB, so a draw that writes nothing leaves every pixel at
        // 0.
        support::DibSurface canvas(20, 20, 0);
        MRender::DrawColor(canvas.Dc(), RECT{5, 5, 15, 15}, c.argb);
        if (!c.expected) {
            EXPECT_TRUE(canvas.AllPixelsAre(0));
            continue;
        }
        // Needed because Near alone would accept 0 for 0x01010000: every byte differs by at most
        // 1, within tolerance 2.
        EXPECT_NE(canvas.Pixel(10, 10), 0u);
        EXPECT_TRUE(Near(canvas.Pixel(10, 10), *c.expected));
        // Both points lie outside the 5..15 square and must stay zero.
        EXPECT_EQ(canvas.Pixel(2, 2), 0u);
        EXPECT_EQ(canvas.Pixel(17, 17), 0u);
    }
}

TEST(MRenderBitmaps, ArgbBitmapsAreBottomUpThirtyTwoBitSections) {
    // A memory DC compatible with the screen, since no DC is given.
    const Veneer::UniqueDC dc(MRender::CreateCompatibleDC(nullptr));
    ASSERT_TRUE(dc);
    unsigned char* bits = nullptr;
    // bits receives the address of the section's own pixel memory; writing through it changes the
    // bitmap.
    const Veneer::UniqueBitmap bitmap(MRender::CreateARGB32Bitmap(dc.Get(), 6, 4, &bits));
    ASSERT_TRUE(bitmap);
    ASSERT_NE(bits, nullptr);
    DIBSECTION section{};
    ASSERT_EQ(GetObjectW(bitmap.Get(), sizeof section, &section), static_cast<int>(sizeof section));
    EXPECT_EQ(section.dsBmih.biWidth, 6);
    EXPECT_EQ(section.dsBmih.biHeight, 4); // positive: rows bottom-up
    EXPECT_EQ(section.dsBmih.biBitCount, 32);
    EXPECT_EQ(section.dsBmih.biPlanes, 1);
    EXPECT_EQ(section.dsBmih.biCompression, static_cast<DWORD>(BI_RGB));
    EXPECT_EQ(section.dsBm.bmBits, bits);

    // The first bytes are the bottom-left pixel.
    const DWORD blue = 0xFF0000FF;
    // 0xFF0000FF in little-endian memory is blue FF, green 0, red 0, alpha FF, written into the
    // first four bytes.
    std::copy_n(reinterpret_cast<const unsigned char*>(&blue), 4, bits);
    HDC memory = dc.Get();
    // The bitmap has to be selected into the memory DC for BitBlt to read it.
    const Veneer::SelectedObject selected(memory, bitmap.Get());
    support::DibSurface target(6, 4, 0);
    ASSERT_TRUE(MRender::BitBlt(target.Dc(), 0, 0, 6, 4, memory, 0, 0));
    // Row 3 is the bottom row of the 4-row target, where the bottom-left pixel of the bottom-up
    // section lands.
    EXPECT_TRUE(NearRgb(target.Pixel(0, 3), 0x0000FF, 0));
    EXPECT_TRUE(NearRgb(target.Pixel(0, 0), 0x000000, 0));
    // NOTSRCCOPY inverts the source: blue 0x0000FF becomes 0xFFFF00 and black becomes white.
    ASSERT_TRUE(MRender::BitBlt(target.Dc(), 0, 0, 6, 4, memory, 0, 0, NOTSRCCOPY));
    EXPECT_TRUE(NearRgb(target.Pixel(0, 3), 0xFFFF00, 0));
    EXPECT_TRUE(NearRgb(target.Pixel(0, 0), 0xFFFFFF, 0));

    // A device-dependent bitmap; only its size is checked, not its format.
    const Veneer::UniqueBitmap compatible(MRender::CreateCompatibleBitmap(dc.Get(), 5, 3));
    BITMAP info{};
    ASSERT_TRUE(GetObjectW(compatible.Get(), sizeof info, &info));
    EXPECT_EQ(info.bmWidth, 5);
    EXPECT_EQ(info.bmHeight, 3);

    // A zero width, a zero height and a negative width must each give no bitmap.
    const std::pair<int, int> emptySizes[] = {{0, 4}, {4, 0}, {-1, 4}};
    for (const auto& [w, h] : emptySizes) {
        // Starts non-null, so the check below proves a failed call writes nullptr back rather than
        // leaving the old value.
        unsigned char* none = reinterpret_cast<unsigned char*>(1);
        EXPECT_EQ(MRender::CreateARGB32Bitmap(dc.Get(), w, h, &none), nullptr);
        EXPECT_EQ(none, nullptr);
    }
}

std::wstring TempFile(const wchar_t* name) {
    // GetTempPathW returns the length without the terminator, so the resize trims the spare zeros;
    // on failure it returns 0 and the name is used alone.
    std::wstring folder(MAX_PATH, L'\0');
    folder.resize(GetTempPathW(MAX_PATH, folder.data()));
    // The temp path ends with a backslash, so the name is appended as it is.
    return folder + name;
}

// Any attributes at all, file or folder, count as existing.
bool Exists(const std::wstring& path) {
    return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// Returns no bytes when the file cannot be opened, is empty or cannot be read.
std::vector<unsigned char> FileBytes(const std::wstring& path) {
    std::vector<unsigned char> bytes;
    const Veneer::UniqueHandle file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ,
                                                nullptr, OPEN_EXISTING, 0, nullptr));
    DWORD size = file ? GetFileSize(file.Get(), nullptr) : 0;
    bytes.resize(size);
    DWORD read = 0;
    if (size && !ReadFile(file.Get(), bytes.data(), size, &read, nullptr))
        bytes.clear();
    return bytes;
}

// Reads count little-endian bytes from offset at, highest byte first; bytes 42 4D give 0x4D42.
// at() throws past the end.
unsigned Le(const std::vector<unsigned char>& bytes, std::size_t at, int count) {
    unsigned value = 0;
    for (int i = count - 1; i >= 0; --i)
        value = value << 8 | bytes.at(at + i);
    return value;
}

TEST(MRenderBitmaps, SavedBitmapsReadBackWithTheSamePixels) {
    // 5 wide: 15 bytes a row, padded to 16.
    constexpr int kWidth = 5;
    constexpr int kHeight = 3;
    // Each colour is 0xRRGGBB with alpha 0; as a 32-bit pixel its bytes are blue, green, red,
    // zero.
    const DWORD colours[kHeight][kWidth] = {
        {0xFF0000, 0x00FF00, 0x0000FF, 0x102030, 0xFFFFFF},
        {0x808080, 0x000000, 0xC0FFEE, 0x123456, 0xABCDEF},
        {0x010203, 0xFEDCBA, 0x0F0F0F, 0xF0F0F0, 0x7F8081},
    };
    unsigned char* bits = nullptr;
    const Veneer::UniqueBitmap bitmap(MRender::CreateARGB32Bitmap(nullptr, kWidth, kHeight, &bits));
    ASSERT_TRUE(bitmap);
    // Row y goes to row kHeight − 1 − y in memory because the section is bottom-up.
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
            reinterpret_cast<DWORD*>(bits)[(kHeight - 1 - y) * kWidth + x] = colours[y][x];
    // Pixels were written through the pointer, so GDI's batched work is flushed before the bitmap
    // is saved through GDI.
    GdiFlush();

    const std::wstring path = TempFile(L"veneer_render_saved.bmp");
    // Removes a file left by an earlier run, so the checks read only this run's output.
    DeleteFileW(path.c_str());
    ASSERT_EQ(MRender::SaveBitmapToFile(bitmap.Get(), path.c_str()), 1);
    const std::vector<unsigned char> bytes = FileBytes(path);
    // 5 pixels × 3 bytes is 15; BMP rows are padded to a multiple of 4, so 16.
    constexpr unsigned kStride = 16;
    struct Field {
        const char* name;
        std::size_t offset;
        int size;
        unsigned value;
    };
    // The header is 54 bytes: 14 for the file header and 40 for the info header; file size is 54 +
    // 16 × 3 = 102, and sizes and resolutions are written as zero.
    const Field fields[] = {
        {"type BM", 0, 2, 0x4D42},
        {"file size", 2, 4, 54 + kStride * kHeight},
        {"reserved", 6, 4, 0},
        {"pixel offset", 10, 4, 54},
        {"info header size", 14, 4, 40},
        {"width", 18, 4, kWidth},
        {"height, positive: rows bottom-up", 22, 4, kHeight},
        {"planes", 26, 2, 1},
        {"bits a pixel", 28, 2, 24},
        {"compression BI_RGB", 30, 4, 0},
        {"image size", 34, 4, 0},
        {"horizontal resolution", 38, 4, 0},
        {"vertical resolution", 42, 4, 0},
        {"colours used", 46, 4, 0},
        {"important colours", 50, 4, 0},
    };
    // Checked before any field is read, so a short file fails here with its size instead of as an
    // exception from Le.
    ASSERT_EQ(bytes.size(), 54 + kStride * kHeight);
    for (const Field& field : fields)
        EXPECT_EQ(Le(bytes, field.offset, field.size), field.value) << field.name;
    // Each pixel is 3 bytes at 54 + row × 16 + 3 × x; read little-endian, blue, green, red come
    // back as 0xRRGGBB.
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
            EXPECT_EQ(Le(bytes, 54 + (kHeight - 1 - y) * kStride + 3 * x, 3), colours[y][x])
                << "pixel " << x << ',' << y;

    // And the library reads the file back as the same image.
    const Image image(MRender::LoadImageFromFile(path.c_str()));
    ASSERT_NE(image, nullptr);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
            EXPECT_TRUE(Near(ImagePixel(*image, x, y), 0xFF000000 | colours[y][x], 0));
    DeleteFileW(path.c_str());
}

TEST(MRenderBitmaps, AFailedSaveReturnsZeroAndLeavesNoFile) {
    // A null bits pointer is accepted when the caller has no use for the pixel memory.
    const Veneer::UniqueBitmap bitmap(MRender::CreateARGB32Bitmap(nullptr, 4, 4, nullptr));
    ASSERT_TRUE(bitmap);
    // The folder does not exist under the temp folder, so the file cannot be created.
    const std::wstring nowhere = TempFile(L"no such folder\\out.bmp");
    EXPECT_EQ(MRender::SaveBitmapToFile(bitmap.Get(), nowhere.c_str()), 0);
    EXPECT_FALSE(Exists(nowhere));
    // Not a bitmap at all: nothing is created.
    const std::wstring path = TempFile(L"veneer_render_nothing.bmp");
    DeleteFileW(path.c_str());
    EXPECT_EQ(MRender::SaveBitmapToFile(nullptr, path.c_str()), 0);
    // A stock brush handle passed as a bitmap is a real GDI object of the wrong kind.
    EXPECT_EQ(MRender::SaveBitmapToFile(reinterpret_cast<HBITMAP>(GetStockObject(BLACK_BRUSH)),
                                        path.c_str()),
              0);
    EXPECT_FALSE(Exists(path));
}

// ---------------------------------------------------------------- text

struct DcState {
    // The DC settings the text drawer may change; all four are compared together.
    COLORREF text;
    COLORREF back;
    int mode;
    HGDIOBJ font;
    // The defaulted equality compares all four fields in order.
    bool operator==(const DcState&) const = default;
};

DcState StateOf(HDC dc) {
    return {GetTextColor(dc), GetBkColor(dc), GetBkMode(dc), GetCurrentObject(dc, OBJ_FONT)};
}

Veneer::UniqueFont ArialFont(int height) {
    // A negative height asks for that character height rather than a cell height; non-antialiased
    // quality keeps glyph pixels solid.
    return Veneer::UniqueFont(CreateFontW(-height, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE,
                                          DEFAULT_CHARSET, 0, 0, NONANTIALIASED_QUALITY, 0,
                                          L"Arial"));
}

TEST(MRenderText, NullTextLeavesTheDcUntouched) {
    support::DibSurface surface(60, 30, 0);
    const Veneer::UniqueFont font = ArialFont(20);
    SetTextColor(surface.Dc(), RGB(1, 2, 3));
    SetBkColor(surface.Dc(), RGB(4, 5, 6));
    SetBkMode(surface.Dc(), OPAQUE);
    const DcState before = StateOf(surface.Dc());
    CRect r(0, 0, 60, 30);
    // Null text with a white colour and a font must change nothing: not the DC, not the pixels,
    // not the rectangle.
    MRender::DrawTextW(surface.Dc(), r, nullptr, RGB(255, 255, 255), font.Get(), DT_LEFT);
    EXPECT_TRUE(StateOf(surface.Dc()) == before);
    EXPECT_TRUE(surface.AllPixelsAre(0));
    EXPECT_EQ(r, CRect(0, 0, 60, 30));

    // Real text: drawn with the font, background mode left transparent, the
    // text colour and font put back.
    MRender::DrawTextW(surface.Dc(), r, L"WW", RGB(255, 255, 255), font.Get(),
                       DT_LEFT | DT_TOP | DT_SINGLELINE);
    EXPECT_FALSE(surface.AllPixelsAre(0));
    EXPECT_EQ(GetTextColor(surface.Dc()), before.text);
    EXPECT_EQ(GetCurrentObject(surface.Dc(), OBJ_FONT), before.font);
    EXPECT_EQ(GetBkMode(surface.Dc()), TRANSPARENT);
}

TEST(MRenderText, TheCallersTextIsNeverWrittenTo) {
    support::DibSurface surface(40, 30, 0);
    const Veneer::UniqueFont font = ArialFont(16);
    // With DT_MODIFYSTRING the system may write the shortened text back into the string it draws.
    const UINT shorten = DT_SINGLELINE | DT_END_ELLIPSIS | DT_MODIFYSTRING;
    const std::wstring original = L"A line far too long for the box";
    // The system does write the shortened text into a buffer it is handed.
    std::wstring writable = original;
    RECT box{0, 0, 40, 30};
    {
        const Veneer::SelectedObject selected(surface.Dc(), font.Get());
        // The plain Win32 call with a writable copy; -1 length means the text runs to its
        // terminating zero.
        DrawTextW(surface.Dc(), writable.data(), -1, &box, shorten);
    }
    // Compared through c_str because the system writes the shortened text and a new terminator
    // inside the buffer, leaving the std::wstring's length as it was.
    ASSERT_NE(std::wstring(writable.c_str()), original) << "the premise: DT_MODIFYSTRING writes";

    std::wstring text = original;
    CRect r(0, 0, 40, 30);
    // The same flags again, now with a string the helper receives only as a const pointer.
    MRender::DrawTextW(surface.Dc(), r, text.c_str(), RGB(255, 255, 255), font.Get(), shorten);
    EXPECT_EQ(text, original);
    // DT_CALCRECT hands the measured box back through the rectangle.
    CRect measured(0, 0, 1000, 30);
    // The measurement starts 1000 wide, so a width strictly between 0 and 1000 shows the box was
    // recalculated.
    MRender::DrawTextW(surface.Dc(), measured, L"WWWW", 0, font.Get(), DT_CALCRECT | DT_SINGLELINE);
    EXPECT_GT(measured.Width(), 0);
    EXPECT_LT(measured.Width(), 1000);
}

// Bounds of the text's outline, as GDI+ reports them, and the font's line height.
struct Outline {
    // The bounds of the whole path, in the font's units on a layout of the given width.
    Gdiplus::RectF bounds;
    // The font's line height at resolution 0; a font measured in points reports none there.
    double lineHeight;
};

// A width of 0 lays the text out without a box; any other width wraps within it.
Outline OutlineOf(const Gdiplus::Font& font, const Gdiplus::StringFormat& format, int width,
                  const wchar_t* text) {
    Gdiplus::FontFamily family;
    font.GetFamily(&family);
    Gdiplus::GraphicsPath path;
    path.AddString(text, -1, &family, font.GetStyle(), font.GetSize(),
                   Gdiplus::RectF(0, 0, static_cast<Gdiplus::REAL>(width), 0), &format);
    // The bounds are filled in by GetBounds just below.
    Outline outline{{}, font.GetHeight(0.0f)};
    path.GetBounds(&outline.bounds);
    return outline;
}

// True for any value with a nonzero fractional part, such as 12.5 or -0.25.
bool Fractional(double v) {
    return std::trunc(v) != v;
}

TEST(MRenderText, TextBoundsRoundTheOutlineAndLineHeightByTheRules) {
    // Line heights are made whole or fractional through the font size: a font
    // one em high is exactly the family's line spacing high. The outline's
    // bounds come from GDI+ and are read here the same way.
    const Gdiplus::FontFamily family(L"Arial");
    ASSERT_TRUE(family.IsAvailable());
    // Em height and line spacing are in the family's design units, so a font exactly one em in
    // pixels has a line height equal to the spacing.
    const double em = family.GetEmHeight(Gdiplus::FontStyleRegular);
    const double spacing = family.GetLineSpacing(Gdiplus::FontStyleRegular);
    const Gdiplus::StringFormat wrapping;
    // trunc(v + addend) when v is fractional, else v + 1.
    const auto rounded = [](double v, double addend) {
        return static_cast<int>(std::trunc(Fractional(v) ? v + addend : v + 1));
    };
    enum class Overload { Line, Box };
    enum class Height { LinePlusFour, LineInBox, OutlinePlusFive };
    struct Case {
        const char* name;
        Overload overload;
        double sizeInEm;
        Gdiplus::Unit unit;
        bool wholeLineHeight;
        const wchar_t* text;
        int width;
        Height height;
    };
    // A font in points has no line height at resolution 0, so in a box its
    // outline is the taller of the two. (Several wrapped lines would be too,
    // but Wine lays out only the first line of a path.)
    const Case cases[] = {
        {"one line, whole line height", Overload::Line, 1.0, Gdiplus::UnitPixel, true, L"Hg", 0,
         Height::LinePlusFour},
        {"one line, fractional line height", Overload::Line, 0.25, Gdiplus::UnitPixel, false, L"Hg",
         0, Height::LinePlusFour},
        {"small type", Overload::Line, 1.0 / 128, Gdiplus::UnitPixel, false, L"Wide text", 0,
         Height::LinePlusFour},
        {"no line height", Overload::Line, 1.0 / 128, Gdiplus::UnitPoint, true, L"Hg", 0,
         Height::LinePlusFour},
        {"a box wider than the line, whole", Overload::Box, 1.0, Gdiplus::UnitPixel, true, L"Hg",
         8000, Height::LineInBox},
        {"a box wider than the line, fractional", Overload::Box, 1.0 / 128, Gdiplus::UnitPixel,
         false, L"Hg", 400, Height::LineInBox},
        {"an outline taller than the line", Overload::Box, 1.0 / 128, Gdiplus::UnitPoint, true,
         L"Hg", 400, Height::OutlinePlusFive},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The size is a multiple of the em height, so the line height is a whole spacing, or a
        // quarter or a 128th of one.
        const Gdiplus::Font font(&family, static_cast<Gdiplus::REAL>(em * c.sizeInEm),
                                 Gdiplus::FontStyleRegular, c.unit);
        ASSERT_EQ(font.GetLastStatus(), Gdiplus::Ok);
        Gdiplus::Size size;
        Outline outline{};
        // The line overload is called both without and with its own format; both must give the
        // same size.
        if (c.overload == Overload::Line) {
            // The first overload's own format: no wrapping, trailing spaces measured.
            const Gdiplus::StringFormat format(Gdiplus::StringFormatFlagsNoWrap |
                                               Gdiplus::StringFormatFlagsMeasureTrailingSpaces);
            outline = OutlineOf(font, format, 0, c.text);
            size = MRender::GetTextBounds(font, c.text);
            const Gdiplus::Size same = MRender::GetTextBounds(font, format, c.text);
            EXPECT_EQ(same.Width, size.Width);
            EXPECT_EQ(same.Height, size.Height);
        } else {
            outline = OutlineOf(font, wrapping, c.width, c.text);
            size = MRender::GetTextBounds(font, wrapping, c.width, c.text);
        }
        const double h = outline.lineHeight;
        const double laidOut = outline.bounds.Height;
        // Checks the premise of each case first: whether the line height is whole or fractional as
        // the case claims.
        ASSERT_EQ(Fractional(h), !c.wholeLineHeight) << h;
        if (c.sizeInEm == 1.0 && c.unit == Gdiplus::UnitPixel) {
            EXPECT_EQ(h, spacing);
        }
        switch (c.height) {
        case Height::LinePlusFour:
            // A fractional line height h gains 4 and is truncated, a whole one gains 1: h 10.5
            // gives 14, h 12 gives 13.
            EXPECT_EQ(size.Height, Fractional(h) ? static_cast<int>(std::trunc(h + 4)) : h + 1);
            break;
        case Height::LineInBox:
            ASSERT_LE(rounded(laidOut, 2), rounded(h, 2)) << "the premise: one line";
            // Within a box the line height is rounded and one more added: h 12 gives 13 + 1 = 14,
            // h 10.5 gives 12 + 1 = 13.
            EXPECT_EQ(size.Height, rounded(h, 2) + 1);
            break;
        case Height::OutlinePlusFive:
            ASSERT_GT(rounded(laidOut, 2), rounded(h, 2)) << "the premise: a taller outline";
            // When the laid-out outline is the taller, its rounded height plus 5 is the answer
            // instead.
            EXPECT_EQ(size.Height, rounded(laidOut, 2) + 5);
            break;
        }
        // Width: the outline's, rounded up to the next whole pixel.
        EXPECT_GE(size.Width, outline.bounds.Width);
        EXPECT_LT(size.Width, outline.bounds.Width + 1);
        EXPECT_EQ(size.Width == outline.bounds.Width, !Fractional(outline.bounds.Width));
    }
}

// ---------------------------------------------------------------- gradients and shapes

TEST(MRenderGradient, GradientsRunBetweenTheColoursWithTheMeanOpacity) {
    struct Case {
        const char* name;
        DWORD from, to;
        bool vertical;
        std::vector<Sample> samples; // RGB only; kBackground: untouched
    };
    // Over white; GradientFill interpolates across the 100 pixels.
    const auto across = [](int at, int from, int to) {
        return from + (to - from) * at / 100;
    };
    const auto mix = [&](int at) {
        return static_cast<DWORD>(across(at, 0xFF, 0) << 16 | across(at, 0, 0xFF));
    };
    const Case cases[] = {
        {"opaque, left to right",
         0xFFFF0000,
         0xFF0000FF,
         false,
         {{10, 50, mix(10)}, {50, 50, mix(50)}, {90, 50, mix(90)}}},
        {"opaque, top to bottom",
         0xFFFF0000,
         0xFF0000FF,
         true,
         {{50, 10, mix(10)}, {50, 50, mix(50)}, {50, 90, mix(90)}}},
        {"half opaque: blended onto white", 0x80FF0000, 0x80FF0000, false, {{50, 50, 0xFF7F7F}}},
        {"the mean of 255 and 1 is 128", 0xFF000000, 0x01000000, false, {{50, 50, 0x7F7F7F}}},
        {"both transparent: nothing", 0x00FF0000, 0x000000FF, false, {{50, 50, kBackground}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // White with alpha 0, so an untouched pixel equals 0x00FFFFFF exactly while blended ones
        // are compared as RGB.
        support::DibSurface surface(120, 120, 0x00FFFFFF);
        MRender::DrawGradient(surface.Dc(), RECT{10, 10, 110, 110}, c.from, c.to, c.vertical, 64);
        for (const Sample& s : c.samples) {
            // Sample positions are relative to the gradient rectangle, which starts at (10, 10).
            const DWORD pixel = surface.Pixel(s.x + 10, s.y + 10);
            if (s.argb == kBackground)
                EXPECT_EQ(pixel, 0x00FFFFFFu);
            else
                EXPECT_TRUE(NearRgb(pixel, s.argb, 3)) << "at " << s.x << ',' << s.y;
        }
        EXPECT_EQ(surface.Pixel(5, 5), 0x00FFFFFFu);
        EXPECT_EQ(surface.Pixel(115, 115), 0x00FFFFFFu);
    }
    support::DibSurface surface(20, 20, 0x00FFFFFF);
    // A zero-width rectangle must draw nothing.
    MRender::DrawGradient(surface.Dc(), RECT{10, 10, 10, 20}, 0xFFFF0000, 0xFF0000FF, false, 8);
    EXPECT_TRUE(surface.AllPixelsAre(0x00FFFFFF));
}

TEST(MRenderShapes, RoundedRectanglesFillInsideTheirCorners) {
    constexpr DWORD kFill = 0xFF3080C0;
    constexpr DWORD kPen = 0xFFFF0000;
    struct Case {
        const char* name;
        std::function<void(Gdiplus::Graphics&)> draw;
        std::vector<Sample> samples;
    };
    const Case cases[] = {
        {"radius 10",
         [](Gdiplus::Graphics& g) {
             // A 40 x 40 fill from (0, 0) with radius 10: (1, 1) and (38, 38) fall outside the
             // rounded corners, the middle of each edge inside.
             MRender::DrawRoundRectange(g, 0, 0, 40, 40, 10, Gdiplus::Color(kFill));
         },
         {{20, 20, kFill},
          {20, 2, kFill},
          {2, 20, kFill},
          {1, 1, kBackground},
          {38, 38, kBackground}}},
        {"a radius beyond half the side is half the side",
         [](Gdiplus::Graphics& g) {
             // The 500 radius is cut to 20, half the side, so the shape is a circle: (3, 3) and
             // (36, 36) are outside it.
             MRender::DrawRoundRectange(g, 0, 0, 40, 40, 500, Gdiplus::Color(kFill));
         },
         {{20, 20, kFill}, {20, 3, kFill}, {3, 3, kBackground}, {36, 36, kBackground}}},
        {"no radius: square corners",
         [](Gdiplus::Graphics& g) {
             MRender::DrawRoundRectange(g, 0, 0, 40, 40, 0, Gdiplus::Color(kFill));
         },
         {{20, 20, kFill}, {1, 1, kFill}, {38, 38, kFill}}},
        {"outlined and filled, corners a quarter of the side",
         [](Gdiplus::Graphics& g) {
             // A 4-pixel red outline around the fill, starting at (4, 4): the edge midpoints show
             // the pen, the centre the fill, and (47, 24) lies beyond the outline.
             MRender::DrawRoundRectange(g, 4, 4, 40, 40, 2, Gdiplus::Color(kPen), 4, true,
                                        Gdiplus::Color(kFill));
         },
         {{24, 24, kFill},
          {24, 4, kPen},
          {4, 24, kPen},
          {3, 3, kBackground},
          {47, 24, kBackground}}},
        {"outlined only",
         [](Gdiplus::Graphics& g) {
             // Without the fill flag the centre stays background, while the outline is still
             // drawn.
             MRender::DrawRoundRectange(g, 4, 4, 40, 40, 2, Gdiplus::Color(kPen), 4, false,
                                        Gdiplus::Color(kFill));
         },
         {{24, 24, kBackground}, {24, 4, kPen}, {44, 24, kPen}}},
        {"no divisor: square corners",
         [](Gdiplus::Graphics& g) {
             MRender::DrawRoundRectange(g, 4, 4, 40, 40, 0, Gdiplus::Color(kPen), 2, true,
                                        Gdiplus::Color(kFill));
         },
         {{24, 24, kFill}, {4, 4, kPen}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        support::DibSurface surface(50, 50, kBackground);
        {
            Gdiplus::Graphics g(surface.Dc());
            // Each draw gets its own 50 x 50 surface, and the Graphics is destroyed before its
            // pixels are read.
            c.draw(g);
        }
        for (const Sample& s : c.samples) {
            if (s.argb == kBackground)
                EXPECT_EQ(surface.Pixel(s.x, s.y), kBackground) << "at " << s.x << ',' << s.y;
            else
                EXPECT_TRUE(Near(surface.Pixel(s.x, s.y), s.argb)) << "at " << s.x << ',' << s.y;
        }
    }
}

TEST(MRenderShapes, RoundedRectanglePathsStartAtTheTopLeftArcAndClose) {
    struct Case {
        float x, y, w, h, r;
        std::vector<Gdiplus::PointF> inside, outside;
    };
    // The first case spans 10..70 by 20..60 with radius 10: (11, 21) and (69, 59) lie in the
    // rounded-off corners and (5, 40) left of the shape; radius 0 gives a plain square.
    const Case cases[] = {
        {10, 20, 60, 40, 10, {{40, 40}, {12, 40}, {40, 22}}, {{11, 21}, {69, 59}, {5, 40}}},
        {0, 0, 30, 30, 0, {{1, 1}, {29, 29}}, {{31, 15}}},
    };
    for (const Case& c : cases) {
        Gdiplus::GraphicsPath path;
        MRender::AddRoundedRectangle(path, c.x, c.y, c.w, c.h, c.r);
        Gdiplus::RectF bounds;
        path.GetBounds(&bounds);
        // The bounds match the asked rectangle within 0.01, so arcs neither bulge past nor fall
        // short of its edges.
        EXPECT_NEAR(bounds.X, c.x, 0.01);
        EXPECT_NEAR(bounds.Y, c.y, 0.01);
        EXPECT_NEAR(bounds.Width, c.w, 0.01);
        EXPECT_NEAR(bounds.Height, c.h, 0.01);
        const INT count = path.GetPointCount();
        ASSERT_GT(count, 0);
        std::vector<Gdiplus::PointF> points(count);
        std::vector<BYTE> types(count);
        path.GetPathPoints(points.data(), count);
        path.GetPathTypes(types.data(), count);
        // First point: where the top-left arc (or the plain corner) starts.
        EXPECT_NEAR(points[0].X, c.x, 0.01);
        EXPECT_NEAR(points[0].Y, c.y + c.r, 0.01);
        // The last point of the path carries the close flag.
        EXPECT_TRUE(types.back() & Gdiplus::PathPointTypeCloseSubpath);
        for (const Gdiplus::PointF& p : c.inside)
            EXPECT_TRUE(path.IsVisible(p)) << p.X << ',' << p.Y;
        for (const Gdiplus::PointF& p : c.outside)
            EXPECT_FALSE(path.IsVisible(p)) << p.X << ',' << p.Y;
    }
}

// ---------------------------------------------------------------- transitions

TEST(MRenderTransition, LinesBlendWithAlphaRunningFromFirstToLastPercentage) {
    struct Case {
        int first, last;
        std::vector<std::pair<int, int>> alphas; // line, alpha
        int returned;
    };
    const Case cases[] = {
        {0, 100, {{0, 255}, {50, 127}, {99, 2}}, 2},
        {80, 80, {{0, 51}, {50, 51}, {99, 51}}, 51},
        {100, 0, {{0, 0}, {50, 127}, {99, 252}}, 252},
        {0, 0, {{0, 255}, {99, 255}}, 255},
        // Percentages outside 0..100 are held to it.
        {-50, 150, {{0, 255}, {50, 127}, {99, 2}}, 2},
        {300, -1, {{0, 0}, {99, 252}}, 252},
    };
    for (const bool vertical : {true, false}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message()
                         << (vertical ? "rows " : "columns ") << c.first << " to " << c.last);
            // White only where the source rectangle is, so its offset matters.
            support::DibSurface source(160, 160, 0);
            const CRect from = vertical ? CRect(30, 40, 40, 140) : CRect(40, 30, 140, 40);
            RECT white = from;
            // A stock white brush, so it need not be deleted.
            FillRect(source.Dc(), &white, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
            support::DibSurface target(120, 120, 0);
            // Target lines run 10 to 109, so line n is sampled at 10 + n, in the middle of the
            // strip's other axis.
            const CRect to = vertical ? CRect(5, 10, 15, 110) : CRect(10, 5, 110, 15);
            const int returned = vertical
                                     ? MRender::DrawVerticalTransition(target.Dc(), source.Dc(), to,
                                                                       from, c.first, c.last)
                                     : MRender::DrawHorizontalTransition(target.Dc(), source.Dc(),
                                                                         to, from, c.first, c.last);
            EXPECT_EQ(returned, c.returned);
            for (const auto& [line, alpha] : c.alphas) {
                const int x = vertical ? 10 : 10 + line;
                const int y = vertical ? 10 + line : 10;
                // White blended onto black at alpha a gives grey a in each channel: 127 gives
                // 0x7F7F7F.
                const DWORD grey = static_cast<DWORD>(alpha * 0x010101);
                EXPECT_TRUE(NearRgb(target.Pixel(x, y), grey, 1)) << "line " << line;
            }
            // Both corners are outside the target rectangle and must stay black.
            EXPECT_EQ(target.Pixel(2, 2), 0u);
            EXPECT_EQ(target.Pixel(115, 115), 0u);
        }
    }
    // a is black and b white, so a stray blend into a would show.
    support::DibSurface a(10, 10, 0);
    support::DibSurface b(10, 10, 0x00FFFFFF);
    // Zero height, zero width and an inverted rectangle; each call must draw nothing and return
    // 255, so the pair sums to 510.
    for (const CRect& empty : {CRect(2, 2, 8, 2), CRect(2, 2, 2, 8), CRect(5, 5, 2, 2)}) {
        EXPECT_EQ(MRender::DrawVerticalTransition(a.Dc(), b.Dc(), empty, empty, 0, 100) +
                      MRender::DrawHorizontalTransition(a.Dc(), b.Dc(), empty, empty, 0, 100),
                  2 * 255)
            << testing::PrintToString(empty);
        EXPECT_TRUE(a.AllPixelsAre(0));
    }
}

TEST(MRenderTransition, TheBottomRightCornerFadesWithDistance) {
    struct Case {
        CRect r;
        int size;
        std::vector<std::pair<CPoint, int>> alphas; // pixel, alpha (0: untouched)
    };
    // In the first case (13, 14) is 5 from (10, 10): 255 − 127.5 truncates to 127; (11, 10) is 1
    // away, giving 229. In the second, the square fitted to 8 pixels gives (3, 4), 5 away, 255 − 5
    // × 255 / 8 ≈ 95.6, so 95.
    const Case cases[] = {
        // Square from (10, 10); alpha = trunc(255 - 25.5 × distance), none from 10 on.
        {{0, 0, 20, 20},
         10,
         {{{10, 10}, 255},
          {{13, 14}, 127},
          {{16, 18}, 0},
          {{19, 19}, 0},
          {{11, 10}, 229},
          {{5, 5}, 0},
          {{15, 5}, 0}}},
        // A square larger than the rectangle covers just the rectangle.
        {{0, 0, 8, 8}, 40, {{{0, 0}, 255}, {{3, 4}, 95}}},
        {{0, 0, 20, 20}, 0, {{{19, 19}, 0}, {{10, 10}, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "size " << c.size);
        // White with alpha 0 as source and black as target, so each pixel's grey level is its
        // blend alpha.
        support::DibSurface source(20, 20, 0x00FFFFFF);
        support::DibSurface target(20, 20, 0);
        MRender::DrawRightBottomTransition(target.Dc(), source.Dc(), c.r, c.size, 0x123456);
        for (const auto& [point, alpha] : c.alphas)
            EXPECT_TRUE(
                NearRgb(target.Pixel(point.x, point.y), static_cast<DWORD>(alpha * 0x010101), 1))
                << "at " << point.x << ',' << point.y;
    }
}

// ---------------------------------------------------------------- geometry

TEST(MRenderGeometry, OriginPointsFollowTheAlignmentCodes) {
    struct Case {
        int areaW, areaH, w, h;
        UINT hAlign, vAlign;
        CPoint expected;
    };
    // Code 1 centres across and 2 puts the item at the right; 4 centres down and 8 puts it at the
    // bottom. (100 − 20) / 2 = 40 and (40 − 10) / 2 = 15; odd spares truncate, as 79 / 2 = 39, and
    // negative spares truncate toward zero, as −5 / 2 = −2. Codes 3, 5 and 4 across give zero.
    const Case cases[] = {
        {100, 40, 20, 10, 0, 0, {0, 0}},   {100, 40, 20, 10, 1, 4, {40, 15}},
        {100, 40, 20, 10, 2, 8, {80, 30}}, {100, 40, 21, 11, 1, 4, {39, 14}},
        {10, 10, 15, 13, 1, 4, {-2, -1}},                                   // truncated toward zero
        {10, 10, 15, 13, 2, 8, {-5, -3}},  {100, 40, 20, 10, 3, 5, {0, 0}}, // unknown codes
        {100, 40, 20, 10, 4, 1, {0, 0}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MRender::GetOriginPoint(c.areaW, c.areaH, c.w, c.h, c.hAlign, c.vAlign),
                  c.expected)
            << c.areaW << 'x' << c.areaH << " item " << c.w << 'x' << c.h << " codes " << c.hAlign
            << ',' << c.vAlign;

    struct AreaCase {
        CRect area;
        int w, h;
        UINT hAlign, vAlign;
        CPoint expected;
    };
    // The rectangle overload places the item within the area's own position, including an area at
    // negative coordinates.
    const AreaCase areaCases[] = {
        {{10, 20, 110, 60}, 20, 10, 1, 4, {50, 37}},
        {{10, 20, 110, 60}, 20, 10, 0, 0, {10, 22}},
        {{10, 20, 110, 60}, 20, 10, 2, 8, {90, 52}},
        {{-10, -20, 0, 0}, 4, 4, 1, 4, {-7, -10}},
    };
    for (const AreaCase& c : areaCases)
        EXPECT_EQ(MRender::GetOriginPoint(c.area, c.w, c.h, c.hAlign, c.vAlign), c.expected)
            << testing::PrintToString(c.area);
}

TEST(MRenderGeometry, ImagesAreFittedByTheirAspectRatioAndCentred) {
    struct Case {
        const char* name;
        int imgW, imgH;
        CRect target;
        CRect expected;
    };
    // 300 x 200 into 140 x 100: 1.5 exceeds 1.4, so the width limits and the height is 140 × 200 /
    // 300 = 93.3, truncated to 93 and centred from 3 to 96. 400 x 100 gives height 25, top (100 −
    // 25) / 2 = 37. With a 2000000000 wide image, 2000000000 × 100 overflows 32 bits. With no
    // width, no area or no image the result is an empty rectangle; inverted targets collapse to
    // their top-left.
    const Case cases[] = {
        {"wider only", 200, 100, {0, 0, 100, 100}, {0, 25, 100, 75}},
        {"taller only", 100, 200, {0, 0, 100, 100}, {25, 0, 75, 100}},
        {"fits: own size, centred", 40, 20, {10, 10, 110, 110}, {40, 50, 80, 70}},
        {"exactly the target", 100, 100, {0, 0, 100, 100}, {0, 0, 100, 100}},
        {"wider only, by far", 400, 100, {0, 0, 100, 100}, {0, 37, 100, 62}},
        {"both larger, width limits", 400, 200, {0, 0, 100, 100}, {0, 25, 100, 75}},
        {"both larger, height limits", 200, 400, {0, 0, 100, 100}, {25, 0, 75, 100}},
        // 1.5 against 1.4: integer ratios (1 and 1) would pick the height and
        // make the image 150 wide in a 140-wide target.
        {"ratios that integers cannot tell apart", 300, 200, {0, 0, 140, 100}, {0, 3, 140, 96}},
        {"a large image in 64-bit products",
         2000000000,
         1000000000,
         {0, 0, 100, 100},
         {0, 25, 100, 75}},
        {"no width: empty at the centre", 200, 100, {10, 10, 10, 60}, {10, 35, 10, 35}},
        {"no area at all", 200, 100, {10, 10, 10, 10}, {10, 10, 10, 10}},
        {"inverted target", 0, 5, {10, 10, 0, 0}, {10, 10, 10, 10}},
        {"no image", 0, 0, {0, 0, 100, 50}, {50, 25, 50, 25}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MRender::GetImageRect(c.imgW, c.imgH, c.target), c.expected) << c.name;
}

TEST(MRenderGeometry, PointsRotateAboutTheCentre) {
    struct Case {
        Gdiplus::PointF point;
        float degrees;
        Gdiplus::PointF centre;
        Gdiplus::PointF expected;
    };
    // Positive angles turn +x toward +y, so (10, 0) by 90 degrees lands on (0, 10); (2, 0) by 45
    // degrees lands on (√2, √2), checked to 1e-3.
    const Case cases[] = {
        {{10, 0}, 90, {0, 0}, {0, 10}},     {{10, 0}, 180, {0, 0}, {-10, 0}},
        {{15, 5}, 90, {5, 5}, {5, 15}},     {{3, 4}, 0, {1, 1}, {3, 4}},
        {{10, 10}, -90, {0, 0}, {10, -10}}, {{2, 0}, 45, {0, 0}, {1.41421f, 1.41421f}},
        {{10, 0}, 360, {0, 0}, {10, 0}},
    };
    for (const Case& c : cases) {
        Gdiplus::PointF p = c.point;
        MRender::RotatePoint(p, c.degrees, c.centre);
        EXPECT_NEAR(p.X, c.expected.X, 1e-3) << c.degrees;
        EXPECT_NEAR(p.Y, c.expected.Y, 1e-3) << c.degrees;
    }
}

TEST(MRenderGeometry, PureBlackIsNudgedOffBlack) {
    // Only colours whose red, green and blue are all zero change, to blue 1 with alpha kept;
    // 0x00000001 and 0xFF010000 stay as they are.
    const std::pair<DWORD, DWORD> cases[] = {
        {0x00000000, 0x00000001}, {0xFF000000, 0xFF000001}, {0x80000000, 0x80000001},
        {0x00000001, 0x00000001}, {0xFF010000, 0xFF010000}, {0x00FFFFFF, 0x00FFFFFF},
    };
    for (const auto& [colour, expected] : cases) {
        DWORD value = colour;
        MRender::CheckAlphaColor(value);
        EXPECT_EQ(value, expected) << std::hex << colour;
    }
}

// ---------------------------------------------------------------- ownership

TEST(MRenderResources, DrawingLeavesNoGdiObjectsBehind) {
    support::DibSurface surface(64, 64, 0);
    support::DibSurface source(64, 64, 0x00FFFFFF);
    const Veneer::UniqueFont font = ArialFont(14);
    // Created before the loop, so its own handle is already counted in every before value.
    const Veneer::UniqueBitmap bitmap(MRender::CreateARGB32Bitmap(nullptr, 8, 8, nullptr));
    // Each run of the saved-bitmap operation overwrites this one file, which is removed at the
    // end.
    const std::wstring saved = TempFile(L"veneer_render_leak.bmp");
    const std::pair<const char*, std::function<void()>> operations[] = {
        {"translucent gradient",
         [&] {
             MRender::DrawGradient(surface.Dc(), RECT{0, 0, 64, 64}, 0x80FF0000, 0x800000FF, true,
                                   8);
         }},
        {"opaque gradient",
         [&] {
             MRender::DrawGradient(surface.Dc(), RECT{0, 0, 64, 64}, 0xFFFF0000, 0xFF0000FF, false,
                                   8);
         }},
        {"text",
         [&] {
             CRect r(0, 0, 64, 64);
             MRender::DrawTextW(surface.Dc(), r, L"Text", 0xFFFFFF, font.Get(), DT_LEFT);
         }},
        {"colour",
         [&] {
             MRender::DrawColor(surface.Dc(), RECT{0, 0, 64, 64}, 0x80FF00FF);
         }},
        {"transitions",
         [&] {
             MRender::DrawVerticalTransition(surface.Dc(), source.Dc(), CRect(0, 0, 64, 64),
                                             CRect(0, 0, 64, 64), 0, 100);
             MRender::DrawRightBottomTransition(surface.Dc(), source.Dc(), CRect(0, 0, 64, 64), 8,
                                                0);
         }},
        {"saved bitmap",
         [&] {
             MRender::SaveBitmapToFile(bitmap.Get(), saved.c_str());
         }},
        {"image load and frame",
         [&] {
             const Image image(MRender::LoadImageFromFile(ImagePath(L"nine_grid.png").c_str()));
             Gdiplus::Graphics g(surface.Dc());
             MRender::DrawImageFrame(g, image.get(), CRect(0, 0, 64, 64), 0, 0, 30, 30, 10);
         }},
    };
    for (const auto& [name, operation] : operations) {
        operation(); // first use may set up caches of the system's own
        // Measured after the warm-up run, so only what the next 100 runs add is compared.
        const long before = support::GdiHighWater();
        for (int i = 0; i < 100; ++i)
            operation();
        // A slack of two objects: an operation leaking one object per run would exceed it by about
        // 100.
        EXPECT_LE(support::GdiHighWater(), before + 2) << name;
    }
    DeleteFileW(saved.c_str());
}

} // namespace
