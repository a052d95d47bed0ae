/*
 * Paints the window through an off-screen 32-bit DIB section. OnPaint makes the surface,
 * RenderFrame fills it with GDI+ and GDI drawing plus overlays, and the result is pushed whole to
 * a layered window or copied into the update rectangle. SetMessage and SetProgress only store
 * overlay state and start timers. OnPaintTimer then steps the hold, fade, progress and caret-blink
 * state and invalidates, and the next paint draws what that state says. The caret fields are
 * shared by CreateCaret, SetCaretPos, ShowCaret, the caret timer and DrawCaret, which also stops
 * blinking when focus is gone.
 */
#include <veneer/PaintManager.h>

#include <veneer/MControl.h>
#include <veneer/MRender.h>
#include <veneer/Manager.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cwchar>
#include <iterator>
#include <span>

namespace Veneer {

namespace {

// Drawn colours keep alpha 254 so that the fix-up pass never mistakes them
// for GDI output.
constexpr Gdiplus::ARGB kOpaqueMark = 0xFE000000;
// Red, green and blue bits of an ARGB value.
constexpr Gdiplus::ARGB kRgbMask = 0x00FFFFFF;
constexpr DWORD kRepaintPauseMs = 15;

constexpr float kReadOutFontSize = 50.0f;
constexpr Gdiplus::ARGB kReadOutColour = 0xFFFBFBFB;
constexpr int kReadOutHalfWidth = 55;
constexpr float kReadOutTop = 100.0f;
constexpr float kReadOutWidth = 120.0f;
constexpr float kReadOutHeight = 60.0f;
constexpr INT kNoWrapMeasureTrailing = 0x1800;
// Far beyond any sensor reading, and safely inside int.
constexpr double kReadOutLimit = 999.0;
// Client-area rectangle outlined while the cursor is over it during the read-out.
const CRect kHoverMark(275, 10, 293, 27);
constexpr Gdiplus::ARGB kHoverMarkColour = 0xFFC8C8C8;

// Colours without alpha; WithAlpha adds the current fade alpha.
constexpr Gdiplus::ARGB kBoxOuter = 0xE6E6E6;
constexpr Gdiplus::ARGB kBoxInner = 0xFEFEFE;
constexpr Gdiplus::ARGB kBoxText = 0x050505;
constexpr int kBoxInset = 2;
constexpr float kBoxFontSize = 12.0f;
constexpr int kBoxTextMargin = 5;
constexpr float kBoxTextWidth = 190.0f;
constexpr float kBoxTextHeight = 50.0f;
constexpr float kProgressTextHeight = 30.0f;
constexpr Gdiplus::ARGB kProgressLineColour = 0xC8C8C8C8;
constexpr Gdiplus::ARGB kProgressBarColour = 0xFEFFE100;
constexpr int kProgressLineLeft = 10;
constexpr int kProgressLineRightGap = 20;
constexpr int kProgressLineFromBottom = 15;
constexpr int kProgressBarFromBottom = 16;
constexpr int kProgressBarHeight = 3;
// Default progress strip: with a client height of 400 it spans y 340 to 398.
constexpr int kProgressStripTop = 60;
constexpr int kProgressStripBottom = 2;
// Smaller steps than this are shown at once, not animated.
constexpr int kProgressJump = 6;
// Animation advances 2 percent per 10 ms tick.
constexpr int kProgressStep = 2;

constexpr UINT kMessageHoldMs = 3000;
constexpr UINT kFadeMs = 50;
constexpr UINT kProgressMs = 10;
// From 255 the alpha falls by 10 every 50 ms; after 24 ticks it is 15, below 20, so it snaps to 0,
// which takes about 1.2 seconds.
constexpr int kFadeStep = 10;
constexpr int kFadeEnd = 20;
// The box is drawn only above this alpha.
constexpr int kBoxVisibleAlpha = 10;
constexpr int kFullAlpha = 255;

// The colour's red, green and blue under alpha 254.
Gdiplus::Color Opaque(COLORREF colour) {
    return Gdiplus::Color(0xFE, GetRValue(colour), GetGValue(colour), GetBValue(colour));
}

// alpha goes into the top byte, so it must lie in 0 to 255.
Gdiplus::Color WithAlpha(int alpha, Gdiplus::ARGB rgb) {
    return Gdiplus::Color(static_cast<Gdiplus::ARGB>(alpha) << 24 | rgb);
}

// Narrows LONG to INT for GDI+ calls.
Gdiplus::Rect Box(LONG x, LONG y, LONG width, LONG height) {
    return Gdiplus::Rect(static_cast<INT>(x), static_cast<INT>(y), static_cast<INT>(width),
                         static_cast<INT>(height));
}

Gdiplus::Point At(LONG x, LONG y) {
    return Gdiplus::Point(static_cast<INT>(x), static_cast<INT>(y));
}

// Whole degrees of the shared temperature; garbage reads as 0 or the limit.
int ReadOutDegrees(float temperature) {
    // Values are truncated toward zero: 45.7 gives 45, -3.5 gives -3, and 1e6 gives 999.
    if (std::isnan(temperature))
        return 0;
    return static_cast<int>(std::clamp<double>(temperature, -kReadOutLimit, kReadOutLimit));
}

} // namespace

int PaintManager::OnPaint() {
    if (!m_hwnd || !IsWindow(m_hwnd))
        return 0;
    // A minimised window counts as painted without drawing.
    if (IsIconic(m_hwnd))
        return 1;
    RECT updateRect;
    // Nothing to update: no surface is made and the paint reports failure.
    if (!GetUpdateRect(m_hwnd, &updateRect, FALSE))
        return 0;
    CRect client;
    ::GetClientRect(m_hwnd, &client);
    const CSize size(client.Width(), client.Height());
    {
        const PaintDC paint(m_hwnd);
        const WindowDC windowDc(m_hwnd);
        const UniqueDC memDc(CreateCompatibleDC(windowDc.Get()));
        unsigned char* bits = nullptr;
        // bits points at the DIB's pixels, which RenderFrame clears and fixes up directly.
        const UniqueBitmap dib(
            size.cx > 0 && size.cy > 0 && memDc
                ? MRender::CreateARGB32Bitmap(windowDc.Get(), size.cx, size.cy, &bits)
                : nullptr);
        // No surface: the frame ends here, the window stays as it was.
        if (!dib || !bits)
            return 0;
        const SelectedObject selected(memDc.Get(), dib.Get());
        RenderFrame(memDc.Get(), bits, size, CRect(updateRect));
        // The style is set on every paint, then the whole surface is pushed with its per-pixel
        // alpha.
        if (m_layered) {
            SetWindowLongW(m_hwnd, GWL_EXSTYLE,
                           GetWindowLongW(m_hwnd, GWL_EXSTYLE) | WS_EX_LAYERED);
            SIZE surface{size.cx, size.cy};
            POINT source{0, 0};
            BLENDFUNCTION blend{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
            UpdateLayeredWindow(m_hwnd, windowDc.Get(), nullptr, &surface, memDc.Get(), &source, 0,
                                &blend, ULW_ALPHA);
        } else {
            // An ordinary window gets only the update rectangle, copied from the same place on the
            // surface.
            BitBlt(paint.Get(), updateRect.left, updateRect.top, updateRect.right - updateRect.left,
                   updateRect.bottom - updateRect.top, memDc.Get(), updateRect.left, updateRect.top,
                   SRCCOPY);
        }
    }
    // Caps how often a window can repaint.
    Sleep(kRepaintPauseMs);
    return 1;
}

// Every Graphics made here is gone before the caller lets go of the DC.
void PaintManager::RenderFrame(HDC memDc, unsigned char* bits, CSize size, const CRect& update) {
    // The DC's state is restored when this function returns.
    const SavedDCState state(memDc);
    // A layered window is pushed whole, so it is cleared and fixed up whole.
    const std::size_t pixels =
        static_cast<std::size_t>(size.cx) * static_cast<std::size_t>(size.cy);
    auto* const argb = reinterpret_cast<std::uint32_t*>(bits);
    // Starts from all zero, fully transparent, for a layered window.
    if (m_layered)
        std::fill(argb, argb + pixels, 0u);
    Gdiplus::Graphics graphics(memDc);
    const CRect client(0, 0, size.cx, size.cy);
    if (m_bk_image) {
        DrawBackImage(graphics, client);
    } else {
        Gdiplus::SolidBrush border(Opaque(m_border_color));
        graphics.FillRectangle(&border, 0, 0, size.cx, size.cy);
        Gdiplus::SolidBrush inner(Opaque(m_back_color));
        graphics.FillRectangle(&inner, 1, 1, size.cx - 2, size.cy - 2);
    }
    // GDI must see what GDI+ drew, and the fix-up what both drew.
    graphics.Flush(Gdiplus::FlushIntentionSync);
    HDC dc = memDc;
    // A layered window redraws everything, since the whole surface is pushed.
    const CRect area = m_layered ? client : update;
    DrawControl(dc, area);
    DrawCaret(dc, area);
    GdiFlush();
    if (m_layered) {
        // What GDI drew has alpha 0: make it opaque. Pure black cannot be told
        // from an untouched pixel and stays transparent.
        for (std::uint32_t& pixel : std::span(argb, pixels)) {
            // Only alpha 0 or 1 counts as GDI output. GDI's 0x00336699 becomes 0xFF336699, while
            // GDI+'s 0xFE336699 is left alone.
            if ((pixel & kOpaqueMark) == 0 && (pixel & kRgbMask) != 0)
                pixel |= 0xFF000000u;
        }
    }
    // The overlays are drawn after the fix-up, so their own alpha values are kept.
    if (m_draw_info)
        DrawReadOut(graphics, size.cx);
    if (m_msg_alpha > kBoxVisibleAlpha && !m_msg_text.IsEmpty())
        DrawMessageBox(graphics);
    graphics.Flush(Gdiplus::FlushIntentionSync);
}

void PaintManager::DrawReadOut(Gdiplus::Graphics& graphics, int clientWidth) {
    POINT cursor{};
    if (GetCursorPos(&cursor) && ScreenToClient(m_hwnd, &cursor) && PtInRect(&kHoverMark, cursor)) {
        Gdiplus::Pen pen(Gdiplus::Color{kHoverMarkColour}, 1.0f);
        graphics.DrawRectangle(
            &pen, Box(kHoverMark.left, kHoverMark.top, kHoverMark.Width(), kHoverMark.Height()));
    }
    Gdiplus::FontFamily* family = FindTempFont(L"Arial");
    if (!family)
        return;
    const Gdiplus::Font font(family, kReadOutFontSize, Gdiplus::FontStyleRegular,
                             Gdiplus::UnitPixel);
    graphics.SetTextRenderingHint(Gdiplus::TextRenderingHintClearTypeGridFit);
    Gdiplus::StringFormat format(kNoWrapMeasureTrailing);
    format.SetAlignment(Gdiplus::StringAlignmentCenter);
    format.SetLineAlignment(Gdiplus::StringAlignmentCenter);
    wchar_t text[16];
    std::swprintf(text, std::size(text), L"%d", ReadOutDegrees(Manager::GetCPUTemp()));
    // The box is 120 wide starting 55 left of the middle, so its centre is 5 pixels right of the
    // middle: a 400-wide client gives x 145 to 265.
    const Gdiplus::RectF layout(static_cast<float>(clientWidth / 2 - kReadOutHalfWidth),
                                kReadOutTop, kReadOutWidth, kReadOutHeight);
    const Gdiplus::SolidBrush brush{Gdiplus::Color{kReadOutColour}};
    graphics.DrawString(text, -1, &font, layout, &format, &brush);
}

void PaintManager::DrawMessageBox(Gdiplus::Graphics& graphics) {
    const CRect& box = m_msg_rect;
    const Gdiplus::SolidBrush outer(WithAlpha(m_msg_alpha, kBoxOuter));
    // The outer fill shows as a 2-pixel frame around the inner fill.
    graphics.FillRectangle(&outer, Box(box.left, box.top, box.Width(), box.Height()));
    const Gdiplus::SolidBrush inner(WithAlpha(m_msg_alpha, kBoxInner));
    graphics.FillRectangle(&inner, Box(box.left + kBoxInset, box.top + kBoxInset,
                                       box.Width() - 2 * kBoxInset, box.Height() - 2 * kBoxInset));
    if (Gdiplus::FontFamily* family = FindTempFont(m_msg_font.c_str())) {
        const Gdiplus::Font font(family, kBoxFontSize, Gdiplus::FontStyleRegular,
                                 Gdiplus::UnitPixel);
        graphics.SetTextRenderingHint(Gdiplus::TextRenderingHintClearTypeGridFit);
        Gdiplus::StringFormat format;
        format.SetLineAlignment(Gdiplus::StringAlignmentCenter);
        const float left = static_cast<float>(box.left + kBoxTextMargin);
        const float top = static_cast<float>(box.top + kBoxTextMargin);
        Gdiplus::RectF layout(left, top, kBoxTextWidth, kBoxTextHeight);
        // With progress, the text is centred in a 30-high strip across the box less its margins;
        // otherwise it is placed left in a 190 by 50 area.
        if (m_progress > 0) {
            format.SetAlignment(Gdiplus::StringAlignmentCenter);
            layout = Gdiplus::RectF(left, top, static_cast<float>(box.Width() - 2 * kBoxTextMargin),
                                    kProgressTextHeight);
        }
        const Gdiplus::SolidBrush text(WithAlpha(m_msg_alpha, kBoxText));
        graphics.DrawString(m_msg_text.c_str(), -1, &font, layout, &format, &text);
    }
    if (m_progress <= 0)
        return;
    const Gdiplus::Pen line(Gdiplus::Color{kProgressLineColour}, 1.0f);
    graphics.DrawLine(&line, At(box.left + kProgressLineLeft, box.bottom - kProgressLineFromBottom),
                      At(box.right - kProgressLineRightGap, box.bottom - kProgressLineFromBottom));
    const Gdiplus::SolidBrush bar{Gdiplus::Color{kProgressBarColour}};
    // Width is (box width - 20) * progress / 100: a 300-wide box at 50 percent gives 140 pixels,
    // starting 10 pixels in from the left.
    graphics.FillRectangle(
        &bar, Box(box.left + kProgressLineLeft, box.bottom - kProgressBarFromBottom,
                  (box.Width() - 2 * kProgressLineLeft) * m_progress / 100, kProgressBarHeight));
}

void PaintManager::DrawControl(HDC& dc, CRect rect) {
    {
        ScopedLock lock(m_areas_lock);
        for (MControl* area : m_areas)
            area->Draw(dc, rect);
    }
    ScopedLock lock(m_controls_lock);
    for (MControl* control : m_controls)
        control->Draw(dc, rect);
}

void PaintManager::DrawBackImage(Gdiplus::Graphics& graphics, CRect rect) {
    if (!m_bk_image)
        return;
    // Any other mode draws nothing, leaving the surface as it was.
    switch (m_back_mode) {
    case BACK_MODE_STRETCH:
        // Stretched over the whole client area from its origin.
        graphics.DrawImage(m_bk_image.get(), 0, 0, rect.Width(), rect.Height());
        break;
    case BACK_MODE_FRAME:
        MRender::DrawImageFrame(graphics, m_bk_image.get(), rect, 0, 0, m_bk_size.cx, m_bk_size.cy,
                                m_back_mode_param);
        break;
    }
}

int PaintManager::LoadBKImage(CString name) {
    // The old image is dropped even when loading fails; then the size is 0 by 0 and 0 is returned.
    m_bk_image.reset(MRender::LoadImageFromFile(GetSkinPath() + name));
    m_bk_size = m_bk_image ? CSize(static_cast<int>(m_bk_image->GetWidth()),
                                   static_cast<int>(m_bk_image->GetHeight()))
                           : CSize(0, 0);
    return m_bk_image ? 1 : 0;
}

// Same as the file version but loaded from a module resource.
int PaintManager::LoadBKImage(UINT resId, CString type) {
    m_bk_image.reset(MRender::LoadImageFromIDResource(resId, type, Manager::GetInstance()));
    m_bk_size = m_bk_image ? CSize(static_cast<int>(m_bk_image->GetWidth()),
                                   static_cast<int>(m_bk_image->GetHeight()))
                           : CSize(0, 0);
    return m_bk_image ? 1 : 0;
}

void PaintManager::SetBackMode(enumBackMode mode, int param) {
    // param is passed only to the frame drawing mode.
    m_back_mode = mode;
    m_back_mode_param = param;
}

void PaintManager::SetMessage(CString text, CRect rect, MsgLevel level) {
    // A new message restarts the 3-second hold and stops any fade already running.
    if (m_hwnd) {
        ::KillTimer(m_hwnd, kMessageHoldTimer);
        ::KillTimer(m_hwnd, kOverlayFadeTimer);
    }
    m_msg_alpha = kFullAlpha;
    m_msg_text = text;
    m_msg_level = level;
    m_msg_rect = rect;
    // Progress 0 shows the text without a bar.
    m_progress = 0;
    InvalidateRect(rect, 0);
    if (m_hwnd)
        ::SetTimer(m_hwnd, kMessageHoldTimer, kMessageHoldMs, nullptr);
}

void PaintManager::SetProgress(int percent, CString text, CRect rect) {
    // An unchanged target is ignored, so repeated calls cost nothing.
    percent = std::clamp(percent, 0, 100);
    if (percent == m_progress_target)
        return;
    // Below 5 percent a new run is starting, so a pending fade is stopped.
    if (percent < 5 && m_hwnd)
        ::KillTimer(m_hwnd, kOverlayFadeTimer);
    m_msg_alpha = kFullAlpha;
    m_msg_text = text;
    m_progress_target = percent;
    // An empty rect means the default strip at the bottom of the client area.
    if (rect.IsRectEmpty()) {
        GetClientRect(rect);
        rect.top = rect.bottom - kProgressStripTop;
        rect.bottom -= kProgressStripBottom;
    }
    m_msg_rect = rect;
    // Rises under 6 and all falls are shown at once; larger rises animate, so 10 to 40 takes 15
    // ticks of 2.
    if (m_progress_target - m_progress < kProgressJump) {
        m_progress = m_progress_target;
        InvalidateRect(rect, 0);
        // Reaching 100 at once starts the fade straight away.
        if (m_progress > 99 && m_hwnd)
            ::SetTimer(m_hwnd, kOverlayFadeTimer, kFadeMs, nullptr);
    } else if (m_hwnd) {
        ::SetTimer(m_hwnd, kProgressTimer, kProgressMs, nullptr);
    }
}

bool PaintManager::OnPaintTimer(UINT id) {
    switch (id) {
    // The hold timer fires once and hands over to the fade timer.
    case kMessageHoldTimer:
        ::KillTimer(m_hwnd, kMessageHoldTimer);
        ::SetTimer(m_hwnd, kOverlayFadeTimer, kFadeMs, nullptr);
        return true;
    case kOverlayFadeTimer:
        // Each tick fades by 10 and repaints the box until the alpha drops below 20.
        m_msg_alpha -= kFadeStep;
        if (m_msg_alpha < kFadeEnd) {
            m_msg_alpha = 0;
            m_progress = 0;
            // The fade is over: the next SetProgress starts from nothing.
            m_progress_target = 0;
            ::KillTimer(m_hwnd, kOverlayFadeTimer);
            InvalidateRect(CRect(), 0);
        }
        InvalidateRect(m_msg_rect, 0);
        return true;
    // Steps toward the target, stopping exactly on it; at 100 the fade starts.
    case kProgressTimer:
        m_progress += kProgressStep;
        if (m_progress >= m_progress_target) {
            m_progress = m_progress_target;
            ::KillTimer(m_hwnd, kProgressTimer);
        }
        InvalidateRect(m_msg_rect, 0);
        if (m_progress >= 100)
            ::SetTimer(m_hwnd, kOverlayFadeTimer, kFadeMs, nullptr);
        return true;
    case kCaretTimer:
        // Toggles the blink phase and repaints only the caret rectangle.
        m_caret_on = !m_caret_on;
        InvalidateCaret();
        return true;
    default:
        // Any other timer is left for the caller to handle.
        return false;
    }
}

int PaintManager::CreateCaret(HBITMAP bitmap, int width, int height) {
    // Keeps the caret's top-left and sets its size; always returns 1.
    m_caret_rect.right = m_caret_rect.left + width;
    m_caret_rect.bottom = m_caret_rect.top + height;
    if (m_hwnd)
        ::CreateCaret(m_hwnd, bitmap, width, height);
    return 1;
}

int PaintManager::SetCaretPos(MControl* owner, int x, int y) {
    // The old rectangle is invalidated before the move and the new one after, so both repaint.
    if (!::SetCaretPos(x, y))
        return 0;
    InvalidateCaret();
    m_caret_object = owner;
    const CSize size(m_caret_rect.Width(), m_caret_rect.Height());
    m_caret_rect = CRect(x, y, x + size.cx, y + size.cy);
    InvalidateCaret();
    return 1;
}

int PaintManager::ShowCaret(int show) {
    // Compares truth values, so 1 and 2 mean the same and a repeat call changes nothing.
    if (!show == !m_caret_shown)
        return 1;
    m_caret_shown = show ? 1 : 0;
    if (show) {
        if (m_hwnd)
            ::SetTimer(m_hwnd, kCaretTimer, GetCaretBlinkTime(), nullptr);
        // When shown, the caret turns on at once instead of waiting for the first blink.
        if (!m_caret_on) {
            InvalidateCaret();
            m_caret_on = 1;
        }
    } else {
        if (m_hwnd)
            ::KillTimer(m_hwnd, kCaretTimer);
        if (m_caret_on)
            InvalidateCaret();
        m_caret_on = 0;
    }
    return 1;
}

MControl* PaintManager::GetCurrentCaretObject() const {
    return m_caret_object;
}

// The owner's text colour is not known to the control base, so the caret is white.
int PaintManager::DrawCaret(HDC dc, const CRect& rect) {
    if (!m_caret_object)
        return 1;
    // Once the owner or the window loses focus, blinking stops and the caret is erased.
    if (!m_caret_object->IsFocused() || GetFocus() != m_hwnd) {
        if (m_hwnd)
            ::KillTimer(m_hwnd, kCaretTimer);
        if (m_caret_on)
            InvalidateCaret();
        m_caret_on = 0;
        return 1;
    }
    RECT common;
    if (m_caret_on && m_caret_shown && IntersectRect(&common, &m_caret_rect, &rect)) {
        Gdiplus::Graphics graphics(dc);
        // White with the drawn-colour alpha, so the layered fix-up leaves it as it is.
        const Gdiplus::SolidBrush brush{Gdiplus::Color{kOpaqueMark | kRgbMask}};
        // Only the part of the caret inside the redrawn area is filled.
        graphics.FillRectangle(&brush, Box(common.left, common.top, common.right - common.left,
                                           common.bottom - common.top));
    }
    return 1;
}

void PaintManager::InvalidateCaret() {
    InvalidateRect(m_caret_rect, 0);
}

} // namespace Veneer
