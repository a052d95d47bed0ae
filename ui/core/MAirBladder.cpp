/*
 * Runs a borderless popup window that paints a skinned background and white text into a
 * per-pixel-alpha layered window. SetAirBladderMsg stores the text, anchor point, type and mode,
 * then AutoFit measures the text, places the window relative to the anchor for that mode and
 * repaints it. Every type except KEEP starts a hide timer, and losing focus also hides the window
 * in every mode except RIGHT_STAY. The font comes from a library resource loaded in OnInitDialog;
 * until it loads, AutoFit and OnPaint skip all text. OnWindowMessage hands each message to its
 * handler and then to the previous window procedure.
 */
#include <veneer/MAirBladder.h>

#include <veneer/CRect.h>
#include <veneer/Handles.h>
#include <veneer/MRender.h>
#include <veneer/Manager.h>

#include "Library.h"

#include <windowsx.h>

#include <algorithm>

namespace Veneer {

namespace {

// Resource id of the font, looked up with resource type "ttf" in the library module.
constexpr UINT kFontResource = 106;
// The same size is used for measuring in AutoFit and drawing in OnPaint, so the window matches the
// drawn text.
constexpr float kFontPixels = 14.0f;
// No wrapping, so only explicit newlines create extra lines, and trailing spaces count toward the
// measured width.
constexpr INT kFormatFlags =
    Gdiplus::StringFormatFlagsNoWrap | Gdiplus::StringFormatFlagsMeasureTrailingSpaces;
// Message number that OnUserCloseWindow turns into a posted WM_CLOSE.
constexpr UINT kUserClose = 0x442;
// Caption and sizing frame removed; sibling and child clipping and bit 0x8 added.
constexpr DWORD kStyleKeep = 0xFF3BFFFF;
constexpr DWORD kStyleAdd = 0x06000008;
// Corner size passed to DrawImageFrame when the background image is stretched to the window.
constexpr int kFrameCorner = 6;

// The path is relative to the skin folder; on failure the result is null and both sizes are
// zeroed, so no stale dimensions remain.
std::unique_ptr<Gdiplus::Image> LoadSkinImage(const CString& fileName, int& width, int& height) {
    std::unique_ptr<Gdiplus::Image> image(MRender::LoadImageFromFile(GetSkinPath() + fileName));
    width = image ? static_cast<int>(image->GetWidth()) : 0;
    height = image ? static_cast<int>(image->GetHeight()) : 0;
    return image;
}

std::unique_ptr<Gdiplus::Image> LoadResourceImage(unsigned id, const CString& type, int& width,
                                                  int& height) {
    std::unique_ptr<Gdiplus::Image> image(
        MRender::LoadImageFromIDResource(id, type, Manager::m_hInstance));
    width = image ? static_cast<int>(image->GetWidth()) : 0;
    height = image ? static_cast<int>(image->GetHeight()) : 0;
    return image;
}

// Counts newlines plus one: "a\nb" gives 2, an empty text gives 1, and a trailing newline adds a
// line.
int LineCount(const CString& text) {
    const wchar_t* chars = text.c_str();
    return 1 + static_cast<int>(std::count(chars, chars + text.GetLength(), L'\n'));
}

} // namespace

// m_last_status starts with the status from creating the string format and later records only
// failures.
MAirBladder::MAirBladder()
    : m_x(0), m_y(0), m_type(AIRBLADDER_TYPE_TIMED), m_mode(AIRBLADDER_MODE_BELOW),
      m_string_format(std::make_unique<Gdiplus::StringFormat>(kFormatFlags)),
      m_last_status(m_string_format->GetLastStatus()), m_bk_width(0), m_bk_height(0),
      m_arrow_l_width(0), m_arrow_l_height(0), m_arrow_r_width(0), m_arrow_r_height(0),
      m_arrow_t_width(0), m_arrow_t_height(0), m_back_mode(BACK_MODE_FRAME), m_back_value(18),
      m_line_count(1) {}

MAirBladder::~MAirBladder() = default;

// The font family is released before the collection it came from; once the format or family is
// gone, AutoFit and text painting skip their work.
void MAirBladder::ReleaseImages() {
    m_bk_image.reset();
    m_arrow_l_image.reset();
    m_arrow_r_image.reset();
    m_arrow_t_image.reset();
    m_font_family.reset();
    m_font_collection.reset();
    m_string_format.reset();
}

LRESULT MAirBladder::OnWindowMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    const int x = GET_X_LPARAM(lParam);
    const int y = GET_Y_LPARAM(lParam);
    switch (message) {
    case WM_ERASEBKGND:
        // Returns without calling the previous procedure so no background is erased, because
        // OnPaint replaces the whole layered surface.
        return 1;
    case kUserClose:
        // Also bypasses the previous procedure.
        return OnUserCloseWindow(wParam, lParam);
    case WM_CREATE:
        OnCreate(wParam, lParam);
        break;
    case WM_DESTROY:
        OnDestroy(wParam, lParam);
        break;
    case WM_SIZE:
        OnSize(wParam, lParam);
        break;
    case WM_SETFOCUS:
        OnSetFocus(nullptr);
        break;
    case WM_KILLFOCUS:
        OnKillFocus(nullptr);
        break;
    case WM_PAINT:
        OnPaint();
        break;
    case WM_CLOSE:
        OnClose(wParam, lParam);
        break;
    case WM_WINDOWPOSCHANGING:
        OnWindowPosChanging(wParam, lParam);
        break;
    case WM_WINDOWPOSCHANGED:
        OnWindowPosChanged(wParam, lParam);
        break;
    case WM_NCACTIVATE:
        OnNcActivate(wParam, lParam);
        break;
    case WM_TIMER:
        OnTimer(wParam);
        break;
    case WM_MOUSEMOVE:
        OnMouseMove(wParam, x, y);
        break;
    case WM_LBUTTONDOWN:
        OnLButtonDown(wParam, x, y);
        break;
    case WM_LBUTTONUP:
        OnLButtonUp(wParam, x, y);
        break;
    case WM_LBUTTONDBLCLK:
        OnLButtonDblClk(wParam, x, y);
        break;
    case WM_RBUTTONDOWN:
        OnRButtonDown(wParam, x, y);
        break;
    case WM_RBUTTONUP:
        OnRButtonUp(wParam, x, y);
        break;
    case WM_RBUTTONDBLCLK:
        OnRButtonDblClk(wParam, x, y);
        break;
    case WM_MOUSEHOVER:
        OnMouseHover(wParam, x, y);
        break;
    case WM_MOUSELEAVE:
        OnMouseLeave(wParam, lParam);
        break;
    default:
        break;
    }
    // Every other message, handled or not, still reaches the previous procedure, so the handlers'
    // return values are not returned here.
    return CallWindowProcW(m_prev_proc, m_hwnd, message, wParam, lParam);
}

BOOL MAirBladder::PreTranslateMessage(MSG*) {
    return 0;
}

// Must run before SetAirBladderMsg, or AutoFit finds no font family and neither sizes the window
// nor draws text.
BOOL MAirBladder::OnInitDialog() {
    LoadTempFont();
    return 1;
}

LRESULT MAirBladder::OnUserCloseWindow(WPARAM wParam, LPARAM lParam) {
    // A handle of -1 is treated as invalid, like null; posting lets the close happen after the
    // current message finishes.
    if (m_hwnd && m_hwnd != reinterpret_cast<HWND>(-1))
        ::PostMessageW(m_hwnd, WM_CLOSE, wParam, lParam);
    return 1;
}

void MAirBladder::CloseWindow() {
    if (m_hwnd && m_hwnd != reinterpret_cast<HWND>(-1))
        ::PostMessageW(m_hwnd, WM_CLOSE, 0, 0);
}

LRESULT MAirBladder::OnCreate(WPARAM, LPARAM) {
    const auto style = static_cast<DWORD>(GetWindowLongW(m_hwnd, GWL_STYLE));
    SetWindowLongW(m_hwnd, GWL_STYLE, static_cast<LONG>((style & kStyleKeep) | kStyleAdd));
    // Replaces the whole extended style with WS_EX_TOOLWINDOW; WS_EX_LAYERED is requested later,
    // in OnPaint.
    SetWindowLongW(m_hwnd, GWL_EXSTYLE, WS_EX_TOOLWINDOW);
    return 1;
}

LRESULT MAirBladder::OnSize(WPARAM wParam, LPARAM) {
    // A minimized window keeps its region; a maximized one gets square corners and any other size
    // gets a radius of 3.
    if (wParam != SIZE_MINIMIZED)
        SetupRegion(wParam == SIZE_MAXIMIZED ? 0 : 3);
    ::InvalidateRect(m_hwnd, nullptr, FALSE);
    return 1;
}

void MAirBladder::SetupRegion(int radius) {
    RECT rect{};
    ::GetWindowRect(m_hwnd, &rect);
    // The region uses window-relative coordinates, so it starts at 0,0 and spans the full window
    // rectangle.
    UniqueRegion region(
        CreateRoundRectRgn(0, 0, rect.right - rect.left, rect.bottom - rect.top, radius, radius));
    // The system owns a region it accepted.
    if (region && SetWindowRgn(m_hwnd, region.Get(), TRUE))
        region.Release();
}

// These mouse, key and non-client handlers do nothing, and the dispatch still passes their
// messages on.
LRESULT MAirBladder::OnMouseMove(WPARAM, int, int) {
    return 0;
}
LRESULT MAirBladder::OnMouseLeave(WPARAM, LPARAM) {
    return 0;
}
LRESULT MAirBladder::OnMouseHover(WPARAM, int, int) {
    return 0;
}
LRESULT MAirBladder::OnMouseWheel(WPARAM, LPARAM) {
    return 0;
}
LRESULT MAirBladder::OnLButtonDown(WPARAM, int, int) {
    return 0;
}
LRESULT MAirBladder::OnLButtonUp(WPARAM, int, int) {
    return 0;
}
LRESULT MAirBladder::OnLButtonDblClk(WPARAM, int, int) {
    return 0;
}
LRESULT MAirBladder::OnRButtonDown(WPARAM, int, int) {
    return 0;
}
LRESULT MAirBladder::OnRButtonUp(WPARAM, int, int) {
    return 0;
}
LRESULT MAirBladder::OnRButtonDblClk(WPARAM, int, int) {
    return 0;
}
LRESULT MAirBladder::OnKeyDown(WPARAM, LPARAM) {
    return 0;
}
LRESULT MAirBladder::OnNcHitTest(WPARAM, LPARAM) {
    return 0;
}
LRESULT MAirBladder::OnGetMinMaxInfo(WPARAM, LPARAM) {
    return 0;
}
LRESULT MAirBladder::OnNcCalcSize(WPARAM, LPARAM) {
    return 0;
}
LRESULT MAirBladder::OnNcActivate(WPARAM, LPARAM) {
    return 1;
}
LRESULT MAirBladder::OnSetFocus(MWindow*) {
    return 1;
}

LRESULT MAirBladder::OnKillFocus(MWindow*) {
    // RIGHT_STAY stays visible, but the hide timer is killed in every mode so a pending hide
    // cannot fire later.
    if (m_mode != AIRBLADDER_MODE_RIGHT_STAY)
        ShowWindow(SW_HIDE);
    KillTimer(kHideTimer);
    return 1;
}

LRESULT MAirBladder::OnWindowPosChanging(WPARAM, LPARAM) {
    return 0;
}
LRESULT MAirBladder::OnWindowPosChanged(WPARAM, LPARAM) {
    return 1;
}

LRESULT MAirBladder::OnPaint() {
    if (!m_hwnd || ::IsIconic(m_hwnd))
        return 0;
    RECT client{};
    ::GetClientRect(m_hwnd, &client);
    const int width = client.right - client.left;
    const int height = client.bottom - client.top;
    if (width <= 0 || height <= 0)
        return 0;
    // The screen DC is used for the compatible memory DC, for the 32-bit ARGB bitmap and as the
    // target of UpdateLayeredWindow.
    WindowDC screen(nullptr);
    UniqueDC memoryDC(CreateCompatibleDC(screen.Get()));
    unsigned char* bits = nullptr;
    UniqueBitmap bitmap(MRender::CreateARGB32Bitmap(screen.Get(), width, height, &bits));
    // On failure nothing is drawn and the window keeps its previous layered content.
    if (!memoryDC || !bitmap)
        return 0;
    SelectedObject selected(memoryDC.Get(), bitmap.Get());
    {
        // Graphics lives in its own scope so that it is destroyed, and its drawing finished,
        // before the bitmap is handed to UpdateLayeredWindow.
        Gdiplus::Graphics graphics(memoryDC.Get());
        if (m_bk_image)
            MRender::DrawImageFrame(graphics, m_bk_image.get(), CRect(0, 0, width - 1, height - 1),
                                    0, 0, m_bk_width, m_bk_height, kFrameCorner);
        if (!m_text.IsEmpty() && m_font_family && m_string_format) {
            const Gdiplus::Font font(m_font_family.get(), kFontPixels, Gdiplus::FontStyleRegular,
                                     Gdiplus::UnitPixel);
            // The layout box is lines × this measured height, vertically centered: with a height
            // of 40, one line and a line height of 16, the top is (40 − 16) × 0.5 + 0 = 12 and the
            // box is 18 high.
            const int lineHeight = MRender::GetTextBounds(font, *m_string_format, m_text).Height;
            const float lines = static_cast<float>(m_line_count);
            graphics.SetTextRenderingHint(Gdiplus::TextRenderingHintClearTypeGridFit);
            const Gdiplus::SolidBrush white(Gdiplus::Color(0xFFFFFFFF));
            const Gdiplus::RectF layout(8.0f, (height - lines * lineHeight) * 0.5f + lines - 1.0f,
                                        static_cast<float>(width - 16), lines * lineHeight + 2.0f);
            graphics.DrawString(m_text.c_str(), -1, &font, layout, m_string_format.get(), &white);
        }
    }
    // WS_EX_LAYERED is requested on every paint, just before UpdateLayeredWindow, which works only
    // on layered windows.
    ModifyExStyle(0, WS_EX_LAYERED, 0);
    SIZE size{width, height};
    POINT source{0, 0};
    // A constant alpha of 255 with AC_SRC_ALPHA uses only the bitmap's per-pixel alpha, with no
    // extra fading.
    BLENDFUNCTION blend{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
    UpdateLayeredWindow(m_hwnd, screen.Get(), nullptr, &size, memoryDC.Get(), &source, 0, &blend,
                        ULW_ALPHA);
    return 0;
}

LRESULT MAirBladder::OnTimer(UINT_PTR id) {
    // Other timer ids are ignored; killing the timer first makes each hide fire once.
    if (id != kHideTimer)
        return 0;
    KillTimer(kHideTimer);
    if (IsWindowVisible())
        ShowWindow(SW_HIDE);
    return 0;
}

LRESULT MAirBladder::OnNcPaint(WPARAM, LPARAM) {
    return 0;
}
LRESULT MAirBladder::OnClose(WPARAM, LPARAM) {
    return 1;
}
LRESULT MAirBladder::PostNcDestroy() {
    return 0;
}
LRESULT MAirBladder::OnDestroy(WPARAM, LPARAM) {
    return 0;
}

// Each loader replaces the current image even on failure, so a failed load discards the old image
// and returns 0.
int MAirBladder::LoadBKImage(const CString& fileName) {
    m_bk_image = LoadSkinImage(fileName, m_bk_width, m_bk_height);
    return m_bk_image ? 1 : 0;
}
int MAirBladder::LoadBKImage(unsigned id, const CString& type) {
    m_bk_image = LoadResourceImage(id, type, m_bk_width, m_bk_height);
    return m_bk_image ? 1 : 0;
}
int MAirBladder::LoadArrowLImage(const CString& fileName) {
    m_arrow_l_image = LoadSkinImage(fileName, m_arrow_l_width, m_arrow_l_height);
    return m_arrow_l_image ? 1 : 0;
}
int MAirBladder::LoadArrowLImage(unsigned id, const CString& type) {
    m_arrow_l_image = LoadResourceImage(id, type, m_arrow_l_width, m_arrow_l_height);
    return m_arrow_l_image ? 1 : 0;
}
int MAirBladder::LoadArrowRImage(const CString& fileName) {
    m_arrow_r_image = LoadSkinImage(fileName, m_arrow_r_width, m_arrow_r_height);
    return m_arrow_r_image ? 1 : 0;
}
int MAirBladder::LoadArrowRImage(unsigned id, const CString& type) {
    m_arrow_r_image = LoadResourceImage(id, type, m_arrow_r_width, m_arrow_r_height);
    return m_arrow_r_image ? 1 : 0;
}
int MAirBladder::LoadArrowTImage(const CString& fileName) {
    m_arrow_t_image = LoadSkinImage(fileName, m_arrow_t_width, m_arrow_t_height);
    return m_arrow_t_image ? 1 : 0;
}
int MAirBladder::LoadArrowTImage(unsigned id, const CString& type) {
    m_arrow_t_image = LoadResourceImage(id, type, m_arrow_t_width, m_arrow_t_height);
    return m_arrow_t_image ? 1 : 0;
}

// Only stores the pair; nothing is repainted.
void MAirBladder::SetBackMode(enumBackMode mode, int value) {
    m_back_mode = mode;
    m_back_value = value;
}

int MAirBladder::SetAirBladderMsg(const wchar_t* text, POINT anchor, AIRBLADDER_TYPE type,
                                  AIRBLADDER_MODE mode) {
    // Null text is treated as empty.
    const CString message(text ? text : L"");
    // Identical input returns early, with no refit and no restart of the hide timer.
    if (message == m_text && anchor.x == m_x && anchor.y == m_y && type == m_type && mode == m_mode)
        return 1;
    // Alignment is reset to near before each fit; AutoFit switches it to center for single-line
    // text or ABOVE mode.
    if (m_string_format) {
        for (const Gdiplus::Status status :
             {m_string_format->SetAlignment(Gdiplus::StringAlignmentNear),
              m_string_format->SetLineAlignment(Gdiplus::StringAlignmentNear)}) {
            if (status != Gdiplus::Ok)
                m_last_status = status;
        }
    }
    m_text = message;
    m_x = anchor.x;
    m_y = anchor.y;
    m_type = type;
    m_mode = mode;
    AutoFit();
    // Every type except KEEP (re)starts the hide timer; calling SetTimer again with the same id
    // restarts its countdown.
    if (type != AIRBLADDER_TYPE_KEEP && m_hwnd && IsWindow(m_hwnd))
        SetTimer(kHideTimer, kHideDelay, nullptr);
    return 1;
}

void MAirBladder::AutoFit() {
    // With no text, font or format the window is neither moved nor repainted.
    if (m_text.IsEmpty() || !m_font_family || !m_string_format)
        return;
    const Gdiplus::Font font(m_font_family.get(), kFontPixels, Gdiplus::FontStyleRegular,
                             Gdiplus::UnitPixel);
    const Gdiplus::Size bounds = MRender::GetTextBounds(font, *m_string_format, m_text);
    const int w = bounds.Width;
    const int h = bounds.Height;
    m_line_count = LineCount(m_text);
    if (m_line_count == 1 || m_mode == AIRBLADDER_MODE_ABOVE) {
        for (const Gdiplus::Status status :
             {m_string_format->SetAlignment(Gdiplus::StringAlignmentCenter),
              m_string_format->SetLineAlignment(Gdiplus::StringAlignmentCenter)}) {
            if (status != Gdiplus::Ok)
                m_last_status = status;
        }
    }
    // e is the total text height: line count × measured height.
    const int e = m_line_count * h;
    const int x = m_x;
    const int y = m_y;
    CRect rect(0, 0, 0, 0);
    switch (m_mode) {
    case AIRBLADDER_MODE_RIGHT:
        // The window starts at the anchor and is centered on its y: with x=100, y=200, w=60 and
        // e=16 it spans left 100, top 182, right 200, bottom 218.
        rect.left = x;
        rect.top = y - (e / 2 + 10);
        rect.right = x + w + 40;
        rect.bottom = rect.top + e + 20;
        break;
    case AIRBLADDER_MODE_LEFT:
        // Ends exactly at the anchor x and begins 27 pixels above the anchor y.
        rect = CRect(x - (w + 40), y - 27, x, y + e - 7);
        break;
    case AIRBLADDER_MODE_BELOW:
        // Starts at the anchor y and 25 pixels left of the anchor x.
        rect = CRect(x - 25, y, x + w + 15, y + e + 30);
        break;
    case AIRBLADDER_MODE_ABOVE:
        // Centered on the anchor x with its bottom at the anchor: with x=100 and w=60, left is 55
        // and right is 145.
        rect.left = x - (w + 30) / 2;
        rect.top = y - (e + 20);
        rect.right = rect.left + w + 30;
        rect.bottom = y;
        break;
    case AIRBLADDER_MODE_RIGHT_STAY:
        // A short text would turn this upside down and leave no line to draw.
        rect = CRect(x, y - 10, x + w + 40, std::max(y + e - 45, y - 10));
        // OnPaint uses this reduced count: 4 lines become 2, and 1 or 2 lines become 1.
        m_line_count = std::max(m_line_count - 2, 1);
        break;
    default:
        break;
    }
    // Repaints at once after moving, so the layered surface matches the new size.
    MoveWindow(&rect, TRUE);
    OnPaint();
}

// Any failure returns early and leaves the current font members untouched; both members are set
// together, and only on success.
void MAirBladder::LoadTempFont() {
    const HRSRC resource = FindResourceW(g_hLibInstance, MAKEINTRESOURCEW(kFontResource), L"ttf");
    const HGLOBAL loaded = resource ? LoadResource(g_hLibInstance, resource) : nullptr;
    void* data = loaded ? LockResource(loaded) : nullptr;
    if (!data)
        return;
    auto collection = std::make_unique<Gdiplus::PrivateFontCollection>();
    if (collection->AddMemoryFont(
            data, static_cast<INT>(SizeofResource(g_hLibInstance, resource))) != Gdiplus::Ok)
        return;
    Gdiplus::FontFamily first;
    INT found = 0;
    // Only the first family in the resource is requested and used.
    if (collection->GetFamilies(1, &first, &found) != Gdiplus::Ok || found < 1)
        return;
    // Cloned because `first` is a local object; the collection is kept as a member alongside the
    // family.
    std::unique_ptr<Gdiplus::FontFamily> family(first.Clone());
    if (!family || family->GetLastStatus() != Gdiplus::Ok)
        return;
    m_font_collection = std::move(collection);
    m_font_family = std::move(family);
}

} // namespace Veneer
