// Runs only through run-without-open-sans.sh: in a Wine prefix whose font list
// has no Open Sans, so that the face can only come from the library's own font.
#include <veneer/CRect.h>
#include <veneer/Handles.h>
#include <veneer/Manager.h>
#include "support/DibSurface.h"
#include "support/ManagerHost.h"
#include "support/Text.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <cwchar>
#include <string>
#include <vector>

namespace {

constexpr wchar_t kFace[] = L"Open Sans Semibold";
constexpr int kWidth = 200;
constexpr int kHeight = 60;

int CALLBACK CountFamily(const LOGFONTW*, const TEXTMETRICW*, DWORD, LPARAM count) {
    ++*reinterpret_cast<int*>(count);
    return 1;
}

// How many fonts of the face the system lists.
int ListedFonts() {
    support::DibSurface surface(1, 1);
    LOGFONTW font{};
    font.lfCharSet = DEFAULT_CHARSET;
    std::wcsncpy(font.lfFaceName, kFace, LF_FACESIZE - 1);
    int count = 0;
    EnumFontFamiliesExW(surface.Dc(), &font, CountFamily, reinterpret_cast<LPARAM>(&count), 0);
    return count;
}

// The face the font mapper picks for a request, and text drawn with it.
struct Drawn {
    std::wstring face;
    std::vector<DWORD> pixels;
};

Drawn DrawWithFace(const std::wstring& requested, int pixelHeight) {
    support::DibSurface surface(kWidth, kHeight, 0x00FFFFFF);
    LOGFONTW font{};
    font.lfHeight = -pixelHeight;
    font.lfCharSet = DEFAULT_CHARSET;
    font.lfQuality = NONANTIALIASED_QUALITY;
    std::wcsncpy(font.lfFaceName, requested.c_str(), LF_FACESIZE - 1);
    const Veneer::UniqueFont handle(CreateFontIndirectW(&font));
    const Veneer::SelectedObject selected(surface.Dc(), handle.Get());
    wchar_t face[LF_FACESIZE] = {};
    GetTextFaceW(surface.Dc(), LF_FACESIZE, face);
    SetBkMode(surface.Dc(), TRANSPARENT);
    const std::wstring text = L"Wag 45";
    TextOutW(surface.Dc(), 4, 4, text.c_str(), static_cast<int>(text.size()));
    Drawn drawn{face, {}};
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x)
            drawn.pixels.push_back(surface.Pixel(x, y));
    }
    return drawn;
}

// Init registers the embedded font for the process; before it, the mapper falls
// back to another face. Wine keeps the face it mapped for a request of the same
// name and size even after a font is added, so the two steps ask for different
// sizes. (Wine's RemoveFontMemResourceEx leaves the font in place, so what
// ClearTempFont undoes cannot be seen here.)
TEST(VeneerEmbeddedFont, InitMakesTheFaceAvailableWhereNoneIsInstalled) {
    Veneer::Manager::SetInstance(GetModuleHandleW(nullptr));
    ASSERT_EQ(ListedFonts(), 0) << "Open Sans is installed here: the test proves nothing";
    const std::wstring fallback = DrawWithFace(kFace, 41).face;
    ASSERT_NE(fallback, kFace);

    support::ManagerHost host;
    ASSERT_NE(host.CreateHost(Veneer::CRect(0, 0, 100, 100), false), nullptr);
    const Drawn embedded = DrawWithFace(kFace, 40);
    EXPECT_EQ(embedded.face, kFace) << "fallback " << support::Utf8(fallback);
    EXPECT_TRUE(embedded.pixels != DrawWithFace(fallback, 40).pixels)
        << "the text looks the same in both faces";
}

} // namespace
