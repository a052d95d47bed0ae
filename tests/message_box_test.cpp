#include "update/CUIMessageBox.h"

#include <veneer/CRect.h>
#include <veneer/CSize.h>
#include <veneer/MControl.h>
#include <veneer/MControlFont.h>
#include <veneer/MWindow.h>
#include <veneer/Manager.h>
#include "support/GdiGauge.h"
#include "support/GdiplusEnvironment.h"
#include "support/MouseInput.h"
#include "support/ScreenPixels.h"
#include "support/VeneerPrinters.h"
#include "support/WindowOwner.h"

#include <gtest/gtest.h>

#include <windows.h>
#include <objidl.h>
#include <gdiplus.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <utility>
#include <vector>

using Veneer::CRect;
using Veneer::Manager;
using Veneer::MControl;
using Veneer::MControlFont;

namespace {

[[maybe_unused]] ::testing::Environment* const g_gdiplus = support::StartGdiplusForAllTests();

constexpr wchar_t kBoxTitle[] = L"MessageBox";
constexpr int kWidth = 380;
constexpr int kHeight = 200;
// Where the box's controls lie in its client area.
const CRect kTitleRect(20, 15, 360, 40);
const CRect kTextRect(20, 70, 360, 130);
const CRect kOkRect(60, 160, 320, 190);
const CRect kYesRect(70, 160, 170, 190);
const CRect kNoRect(210, 160, 310, 190);
constexpr UINT kPollMs = 20;
constexpr UINT kGiveUpMs = 10000;

BOOL CALLBACK CollectBox(HWND window, LPARAM found) {
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    wchar_t title[32] = {};
    GetWindowTextW(window, title, static_cast<int>(std::size(title)));
    if (process == GetCurrentProcessId() && std::wstring(title) == kBoxTitle)
        reinterpret_cast<std::vector<HWND>*>(found)->push_back(window);
    return TRUE;
}

// This process's boxes, topmost first.
std::vector<HWND> OurBoxes() {
    std::vector<HWND> boxes;
    EnumWindows(CollectBox, reinterpret_cast<LPARAM>(&boxes));
    return boxes;
}

CUIMessageBox* BoxObject(HWND box) {
    return dynamic_cast<CUIMessageBox*>(
        reinterpret_cast<Veneer::MWindow*>(GetWindowLongPtrW(box, GWLP_USERDATA)));
}

// What runs inside the next box's modal loop once the box is up; set by BoxDriver.
std::function<void(HWND)> g_onShown;
bool g_gaveUp = false;

void CALLBACK WatchForBox(HWND, UINT, UINT_PTR id, DWORD) {
    const std::vector<HWND> boxes = OurBoxes();
    if (boxes.empty() || !IsWindowVisible(boxes.front()))
        return;
    KillTimer(nullptr, id);
    if (const auto onShown = std::exchange(g_onShown, nullptr))
        onShown(boxes.front());
}

// A box that is never closed would hang the test program.
void CALLBACK GiveUp(HWND, UINT, UINT_PTR id, DWORD) {
    KillTimer(nullptr, id);
    g_gaveUp = true;
    for (const HWND box : OurBoxes())
        DestroyWindow(box);
}

// Runs a step on this thread, inside the modal loop of the box that opens next, as soon as that
// box is up; its thread timers serve any loop of this thread. A box still open after the limit
// is destroyed, and GaveUp() tells.
class BoxDriver {
public:
    explicit BoxDriver(std::function<void(HWND)> onShown) {
        g_onShown = std::move(onShown);
        g_gaveUp = false;
        m_watch = SetTimer(nullptr, 0, kPollMs, WatchForBox);
        m_giveUp = SetTimer(nullptr, 0, kGiveUpMs, GiveUp);
    }
    ~BoxDriver() {
        KillTimer(nullptr, m_watch);
        KillTimer(nullptr, m_giveUp);
        g_onShown = nullptr;
    }
    BoxDriver(const BoxDriver&) = delete;
    BoxDriver& operator=(const BoxDriver&) = delete;

    bool GaveUp() const { return g_gaveUp; }

private:
    UINT_PTR m_watch = 0;
    UINT_PTR m_giveUp = 0;
};

// Shows a box whose loop runs the step, and answers its result.
int RunBox(const wchar_t* text, const wchar_t* title, int mode,
           const std::function<void(HWND)>& onShown) {
    const BoxDriver driver(onShown);
    const int result = ShowMessageBox(text, title, mode);
    EXPECT_FALSE(driver.GaveUp()) << "the box had to be destroyed";
    return result;
}

// A real click at the centre of a rectangle of the box's client area.
void ClickAt(HWND box, CRect client) {
    POINT centre{(client.left + client.right) / 2, (client.top + client.bottom) / 2};
    ClientToScreen(box, &centre);
    support::SendMouse(centre, 0);
    support::SendMouse(centre, MOUSEEVENTF_LEFTDOWN);
    support::SendMouse(centre, MOUSEEVENTF_LEFTUP);
}

void PressKey(WORD key) {
    INPUT inputs[2] = {};
    for (INPUT& input : inputs) {
        input.type = INPUT_KEYBOARD;
        input.ki.wVk = key;
    }
    inputs[1].ki.dwFlags = KEYEVENTF_KEYUP;
    SendInput(2, inputs, sizeof(INPUT));
}

std::function<void(HWND)> Click(CRect client) {
    return [client](HWND box) {
        ClickAt(box, client);
    };
}

std::function<void(HWND)> PostClose(WPARAM code) {
    return [code](HWND box) {
        PostMessageW(box, WM_CLOSE, code, 0);
    };
}

std::function<void(HWND)> Press(WORD key) {
    return [key](HWND) {
        PressKey(key);
    };
}

bool IsWhite(std::uint32_t pixel) {
    constexpr std::uint32_t kNearlyFull = 0xF0;
    return (pixel & 0xFF) >= kNearlyFull && ((pixel >> 8) & 0xFF) >= kNearlyFull &&
           ((pixel >> 16) & 0xFF) >= kNearlyFull;
}

// The client rows of the box that show a white pixel, as painted now.
std::vector<int> WhiteRows(HWND box) {
    UpdateWindow(box);
    RECT window{};
    GetWindowRect(box, &window);
    const std::vector<std::uint32_t> pixels = support::ScreenPixels(window);
    std::vector<int> rows;
    for (int y = 0; y < kHeight && !pixels.empty(); ++y) {
        for (int x = 0; x < kWidth; ++x) {
            if (IsWhite(pixels[static_cast<std::size_t>(y) * kWidth + x])) {
                rows.push_back(y);
                break;
            }
        }
    }
    return rows;
}

// A file of the program's skin, drawn beside the test program.
std::wstring SkinFile(const wchar_t* name) {
    wchar_t module[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, module, MAX_PATH);
    std::wstring path = module;
    path.resize(path.find_last_of(L'\\') + 1);
    return path.append(L"skins\\theme1\\").append(name);
}

std::vector<int> RowsWithin(const std::vector<int>& rows, int top, int bottom) {
    std::vector<int> within;
    for (const int row : rows) {
        if (row >= top && row < bottom)
            within.push_back(row);
    }
    return within;
}

class MessageBoxTest : public ::testing::Test {
protected:
    void SetUp() override { Manager::SetInstance(GetModuleHandleW(nullptr)); }
    // A failed test must not leave its box on the desktop for the next one.
    void TearDown() override {
        for (const HWND box : OurBoxes())
            DestroyWindow(box);
    }
};

TEST_F(MessageBoxTest, EachWayOutGivesItsResult) {
    struct Case {
        const char* what;
        int mode;
        std::function<void(HWND)> close;
        int result;
    };
    const Case cases[] = {
        {"OK", 0, Click(kOkRect), 1},
        {"YES", 4, Click(kYesRect), 1},
        {"NO", 4, Click(kNoRect), 2},
        {"a posted close", 0, PostClose(0), 0},
        {"a posted close carrying another code", 4, PostClose(7), 0},
        {"a posted close without buttons", -1, PostClose(0), 0},
        {"Escape without buttons", 7, Press(VK_ESCAPE), 0},
        {"Escape beside OK", 0, Press(VK_ESCAPE), 0},
        {"Escape beside YES and NO", 4, Press(VK_ESCAPE), 0},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.what);
        EXPECT_EQ(RunBox(L"Install the update now?", L"Update", test.mode, test.close),
                  test.result);
        EXPECT_TRUE(OurBoxes().empty());
    }
}

TEST_F(MessageBoxTest, WindowIsATopmostLayeredToolWindowCentredOnTheWorkArea) {
    RECT work{};
    ASSERT_TRUE(SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0));
    const LONG left = (work.left + work.right) / 2 - kWidth / 2;
    const LONG top = (work.top + work.bottom) / 2 - kHeight / 2;
    std::optional<CRect> window;
    std::optional<CRect> client;
    DWORD style = 0;
    DWORD exStyle = 0;
    HWND owner = reinterpret_cast<HWND>(-1);
    RunBox(L"Text", L"Title", 0, [&](HWND box) {
        UpdateWindow(box);
        CRect rect;
        GetWindowRect(box, &rect);
        window = rect;
        GetClientRect(box, &rect);
        client = rect;
        style = static_cast<DWORD>(GetWindowLongW(box, GWL_STYLE));
        exStyle = static_cast<DWORD>(GetWindowLongW(box, GWL_EXSTYLE));
        owner = GetWindow(box, GW_OWNER);
        PostMessageW(box, WM_CLOSE, 0, 0);
    });
    ASSERT_TRUE(window.has_value());
    EXPECT_EQ(*window, CRect(left, top, left + kWidth, top + kHeight));
    EXPECT_EQ(*client, CRect(0, 0, kWidth, kHeight));
    // The popup as asked for, made borderless by the dialog (the low bit 0x08 with it).
    EXPECT_EQ(style,
              static_cast<DWORD>(WS_POPUP | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN | 0x08));
    constexpr DWORD kExpectedEx = WS_EX_TOOLWINDOW | WS_EX_TOPMOST | WS_EX_LAYERED;
    EXPECT_EQ(exStyle & kExpectedEx, kExpectedEx);
    EXPECT_EQ(owner, nullptr);
}

TEST_F(MessageBoxTest, ControlsFollowTheMode) {
    struct Control {
        UINT id;
        const wchar_t* className;
        CRect rect;
        std::wstring title;
        // Horizontal and vertical, for the texts.
        std::optional<std::pair<UINT, UINT>> alignment;
    };
    struct Case {
        int mode;
        const wchar_t* title;
        const wchar_t* text;
        std::vector<Control> controls;
        std::vector<UINT> absent;
    };
    const wchar_t* const question = L"A new version is ready. Install it now?";
    // Both texts centred; the body also vertically (4), which the title keeps by default.
    const auto texts = [](std::wstring title, std::wstring text) {
        return std::vector<Control>{
            {31, L"MText", kTitleRect, std::move(title), std::pair<UINT, UINT>(1, 4)},
            {32, L"MText", kTextRect, std::move(text), std::pair<UINT, UINT>(1, 4)}};
    };
    const auto with = [](std::vector<Control> controls, std::vector<Control> more) {
        controls.insert(controls.end(), more.begin(), more.end());
        return controls;
    };
    const Case cases[] = {
        {0,
         L"Update",
         L"Done.",
         with(texts(L"Update", L"Done."), {{33, L"MButton", kOkRect, L"OK", std::nullopt}}),
         {34}},
        {4,
         L"Update",
         question,
         with(texts(L"Update", question), {{33, L"MButton", kYesRect, L"YES", std::nullopt},
                                           {34, L"MButton", kNoRect, L"NO", std::nullopt}}),
         {}},
        {7, nullptr, nullptr, texts(L"", L""), {33, 34}},
        {-1, L"", L"Busy", texts(L"", L"Busy"), {33, 34}},
    };
    // The button strip as drawn into the skin folder: four frames side by side.
    std::optional<Gdiplus::Bitmap> strip;
    for (const Case& test : cases) {
        SCOPED_TRACE("mode " + std::to_string(test.mode));
        RunBox(test.text, test.title, test.mode, [&](HWND box) {
            PostMessageW(box, WM_CLOSE, 0, 0);
            CUIMessageBox* const object = BoxObject(box);
            ASSERT_NE(object, nullptr);
            std::size_t buttons = 0;
            for (const Control& expected : test.controls) {
                SCOPED_TRACE(expected.id);
                auto* const control = dynamic_cast<MControlFont*>(object->GetControl(expected.id));
                ASSERT_NE(control, nullptr);
                EXPECT_STREQ(control->GetClassNameW(), expected.className);
                EXPECT_EQ(control->GetRect(), expected.rect);
                EXPECT_EQ(std::wstring(control->GetTitle().c_str()), expected.title);
                EXPECT_TRUE(control->IsVisible());
                const std::vector<MControl*>& list = *object->GetControls();
                const bool listed = std::find(list.begin(), list.end(), control) != list.end();
                if (expected.alignment) {
                    std::pair<UINT, UINT> alignment;
                    control->GetAlignment(alignment.first, alignment.second);
                    EXPECT_EQ(alignment, *expected.alignment);
                    // Texts are areas, drawn before and apart from the controls.
                    EXPECT_FALSE(listed);
                    continue;
                }
                ++buttons;
                EXPECT_TRUE(listed);
                EXPECT_TRUE(control->IsEnabled());
                if (!strip)
                    strip.emplace(SkinFile(L"img_button.png").c_str());
                ASSERT_EQ(strip->GetLastStatus(), Gdiplus::Ok);
                EXPECT_EQ(control->GetImageSize(),
                          Veneer::CSize(static_cast<LONG>(strip->GetWidth() / 4),
                                        static_cast<LONG>(strip->GetHeight())));
            }
            EXPECT_EQ(object->GetControls()->size(), buttons);
            for (const UINT id : test.absent)
                EXPECT_EQ(object->GetControl(id), nullptr) << id;
        });
    }
}

TEST_F(MessageBoxTest, TextsAreWhiteAndTheBodyWrapsCentredInsideItsArea) {
    const auto words = [](int count) {
        std::wstring text;
        for (int word = 0; word < count; ++word)
            text += L"temperature ";
        return text;
    };
    struct Case {
        const char* what;
        int mode;
        const wchar_t* title;
        std::wstring text;
        bool titleShown;
        // Rows of white in the body at least this far apart: one line, or three.
        int minSpan;
    };
    const Case cases[] = {
        {"one line", 0, L"Update", L"Done.", true, 1},
        {"three lines", 4, L"Update", words(12), true, 35},
        {"more lines than fit", 4, L"Update", words(16), true, 35},
        {"no title", 7, nullptr, L"Done.", false, 1},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.what);
        std::vector<int> rows;
        RunBox(test.text.c_str(), test.title, test.mode, [&rows](HWND box) {
            rows = WhiteRows(box);
            PostMessageW(box, WM_CLOSE, 0, 0);
        });
        EXPECT_EQ(!RowsWithin(rows, kTitleRect.top, kTitleRect.bottom).empty(), test.titleShown);
        const std::vector<int> body = RowsWithin(rows, kTextRect.top, kTextRect.bottom);
        ASSERT_FALSE(body.empty());
        EXPECT_GE(body.back() - body.front(), test.minSpan);
        // Centred on the area's middle row, give or take a glyph's uneven ink.
        const int middle = (body.front() + body.back()) / 2;
        EXPECT_NEAR(middle, (kTextRect.top + kTextRect.bottom) / 2, 4);
        // Nothing spills out of the text area, not even lines that do not fit.
        EXPECT_EQ(RowsWithin(rows, kTitleRect.bottom, kTextRect.top), std::vector<int>{});
        EXPECT_EQ(RowsWithin(rows, kTextRect.bottom, kOkRect.top), std::vector<int>{});
    }
}

TEST_F(MessageBoxTest, SecondCallWhileOneIsOpenAnswersAtOnceAndRaisesTheOpenBox) {
    support::UniqueWindow cover(CreateWindowExW(WS_EX_TOPMOST, L"STATIC", L"Cover",
                                                WS_POPUP | WS_VISIBLE, 0, 0, 50, 50, nullptr,
                                                nullptr, GetModuleHandleW(nullptr), nullptr));
    ASSERT_TRUE(cover);
    std::optional<int> second;
    std::size_t boxesAfter = 0;
    HWND foregroundBefore = nullptr;
    HWND foregroundAfter = nullptr;
    HWND first = nullptr;
    const int firstResult = RunBox(L"First", L"Update", 4, [&](HWND box) {
        first = box;
        SetForegroundWindow(cover.Get());
        foregroundBefore = GetForegroundWindow();
        second = ShowMessageBox(L"Second", L"Update", 0);
        boxesAfter = OurBoxes().size();
        foregroundAfter = GetForegroundWindow();
        // The first box still answers its own buttons.
        ClickAt(box, kNoRect);
    });
    ASSERT_EQ(foregroundBefore, cover.Get());
    ASSERT_TRUE(second.has_value());
    EXPECT_EQ(*second, 0);
    EXPECT_EQ(boxesAfter, 1u);
    EXPECT_EQ(foregroundAfter, first);
    EXPECT_EQ(firstResult, 2);

    // Once it is closed, the next call opens a box again.
    EXPECT_EQ(RunBox(L"Third", L"Update", 0, Click(kOkRect)), 1);
}

TEST_F(MessageBoxTest, QuitEndsTheBoxWithoutLeavingItsWindow) {
    constexpr int kExitCode = 5;
    EXPECT_EQ(RunBox(L"Text", L"Title", 4, [](HWND) { PostQuitMessage(kExitCode); }), 0);
    EXPECT_TRUE(OurBoxes().empty());
    // The quit is left for the caller's own loop.
    MSG quit{};
    ASSERT_TRUE(PeekMessageW(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
    EXPECT_EQ(quit.wParam, static_cast<WPARAM>(kExitCode));
}

TEST_F(MessageBoxTest, TwentyBoxesLeaveNoGdiObjectsBehind) {
    const auto paintAndClose = [](HWND box) {
        UpdateWindow(box);
        PostMessageW(box, WM_CLOSE, 0, 0);
    };
    // The first box fills the library's lasting caches (fonts, the button image).
    RunBox(L"Warm-up", L"Update", 4, paintAndClose);
    const long before = support::GdiHighWater();
    for (int box = 0; box < 20; ++box)
        RunBox(L"A new version is ready. Install it now?", L"Update", box % 2 == 0 ? 4 : 0,
               paintAndClose);
    // One object kept per box would raise the mark by about 20.
    EXPECT_LE(support::GdiHighWater() - before, 5);
}

} // namespace
