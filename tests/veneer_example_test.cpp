// Runs the example dialog as a user would and checks its screenshot against the
// skin images it was drawn from.

#include <veneer/CRect.h>
#include "support/ChildProcess.h"
#include "support/GdiplusEnvironment.h"

#include <windows.h>
#include <objidl.h>
#include <gdiplus.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

namespace {

using Veneer::CRect;

[[maybe_unused]] const auto* const kGdiplus = support::StartGdiplusForAllTests();

struct Argb {
    int a, r, g, b;
};

Argb PixelAt(Gdiplus::Bitmap& image, int x, int y) {
    Gdiplus::Color colour;
    image.GetPixel(x, y, &colour);
    return {colour.GetA(), colour.GetR(), colour.GetG(), colour.GetB()};
}

bool Near(const Argb& seen, const Argb& expected, int tolerance) {
    return std::abs(seen.a - expected.a) <= tolerance &&
           std::abs(seen.r - expected.r) <= tolerance &&
           std::abs(seen.g - expected.g) <= tolerance && std::abs(seen.b - expected.b) <= tolerance;
}

std::unique_ptr<Gdiplus::Bitmap> LoadPng(const std::wstring& path) {
    auto image = std::make_unique<Gdiplus::Bitmap>(path.c_str());
    if (image->GetLastStatus() != Gdiplus::Ok)
        return nullptr;
    return image;
}

// Where the example puts its controls, and where the renderer draws the digits.
const CRect kHeatRect(138, 174, 202, 200);
const CRect kCloseRect(295, 25, 313, 42);
const CRect kReadOutRect(115, 100, 235, 160);

TEST(VeneerExample, ShowsTheBackgroundTheControlsAndTheReadOutAndSavesItsScreenshot) {
    const std::wstring folder = ProgramFolder();
    const std::wstring shot = folder + L"example-dialog.png";
    DeleteFileW(shot.c_str());
    ChildProcess example(L"\"" + folder + L"VeneerExample.exe\" --seconds 2 --screenshot \"" +
                         shot + L"\"");
    ASSERT_TRUE(example.Started());
    const auto code = example.ExitCodeWithin(std::chrono::seconds(60));
    const std::string output = example.Output();
    ASSERT_EQ(code, 0u) << output;
    EXPECT_NE(output.find("Closed with end code 1"), std::string::npos) << output;

    const auto screen = LoadPng(shot);
    ASSERT_TRUE(screen) << "no screenshot: " << output;
    ASSERT_EQ(screen->GetWidth(), 340u);
    ASSERT_EQ(screen->GetHeight(), 250u);
    const std::wstring skins = folder + L"skins\\theme1\\";
    const auto background = LoadPng(skins + L"img_cpu_bkg5.png");
    const auto button = LoadPng(skins + L"img_button.png");
    const auto close = LoadPng(skins + L"img_btn_close.png");
    ASSERT_TRUE(background && button && close);

    // Pixels that nothing but the named image covers: the window's rounded
    // corner (transparent), open background, the normal frame of the button
    // away from its title, and the middle of the close picture's cross.
    struct Sample {
        const char* what;
        int x, y;
        Gdiplus::Bitmap* source;
        int sourceX, sourceY;
    };
    const Sample samples[] = {
        {"window corner", 0, 0, background.get(), 0, 0},
        {"open background", 60, 60, background.get(), 60, 60},
        {"scale", 170, 214, background.get(), 170, 214},
        {"button frame", kHeatRect.left + 4, kHeatRect.top + 13, button.get(), 4, 13},
        {"close cross", kCloseRect.left + 9, kCloseRect.top + 8, close.get(), 9, 8},
    };
    for (const Sample& sample : samples) {
        const Argb seen = PixelAt(*screen, sample.x, sample.y);
        const Argb expected = PixelAt(*sample.source, sample.sourceX, sample.sourceY);
        EXPECT_TRUE(Near(seen, expected, 3))
            << sample.what << " at (" << sample.x << ", " << sample.y << "): seen " << seen.a << "/"
            << seen.r << "/" << seen.g << "/" << seen.b << ", drawn " << expected.a << "/"
            << expected.r << "/" << expected.g << "/" << expected.b;
    }

    // The digits: near-white ink inside the read-out box and nowhere else in
    // the box's row band outside it.
    auto inkIn = [&](const CRect& area) {
        int ink = 0;
        for (LONG y = area.top; y < area.bottom; ++y)
            for (LONG x = area.left; x < area.right; ++x) {
                const Argb p = PixelAt(*screen, static_cast<int>(x), static_cast<int>(y));
                ink += p.r > 200 && p.g > 200 && p.b > 200 ? 1 : 0;
            }
        return ink;
    };
    EXPECT_GT(inkIn(kReadOutRect), 100);
    EXPECT_EQ(inkIn(CRect(20, kReadOutRect.top, kReadOutRect.left - 12, kReadOutRect.bottom)), 0);
}

} // namespace
