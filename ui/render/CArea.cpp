/*
 * Paints a rectangle of one colour onto the control's memory surface, as a flat fill, a fill with
 * a one-pixel frame, or a fill faded in along one axis. DrawControl passes DrawFill to
 * DrawCachedSurface, which calls it with the surface width and height. The setters store their
 * values and call UpdateControl so that the next draw uses them. While either fade percentage is
 * non-zero, the fade wins and the frame is not drawn.
 */
#include <veneer/CArea.h>

#include <veneer/Handles.h>
#include <veneer/MRender.h>

namespace Veneer {

namespace {

// The fill is never quite opaque.
constexpr BYTE kFillAlpha = 254;

} // namespace

// A new area starts vertical (direction 1) with both percentages at 80, so it fades rather than
// fills flat until SetTransparent sets both to 0.
CArea::CArea(MObject* parent, UINT id, CRect rect, int visible, int enabled)
    : MControl(parent, id, rect, visible, enabled, 1), m_direction(1), m_start_percent(80),
      m_end_percent(80), m_fill_color(0xFFFFFF), m_frame(0), m_frame_color(0xFE050505) {}

CArea::~CArea() = default;

const wchar_t* CArea::GetClassNameW() {
    return L"CArea";
}

void CArea::DrawControl(HDC& dc, CRect) {
    DrawCachedSurface(dc, true, [this](int width, int height) { DrawFill(width, height); });
}

// start and end go straight to the transition call; only start == 0 and end == 0 together switch
// to the flat or framed fill.
void CArea::SetTransparent(int start, int end, COLORREF fill) {
    m_fill_color = fill;
    m_start_percent = start;
    m_end_percent = end;
    UpdateControl(1, 0);
}

// The third argument is ignored. The frame is only drawn while both fade percentages are zero.
void CArea::SetFrame(int on, Gdiplus::Color color, int) {
    m_frame = on;
    m_frame_color = color.GetValue();
    UpdateControl(1, 0);
}

void CArea::DrawFill(int width, int height) {
    const Gdiplus::Color fill(kFillAlpha, GetRValue(m_fill_color), GetGValue(m_fill_color),
                              GetBValue(m_fill_color));
    const Gdiplus::SolidBrush brush(fill);
    if (m_start_percent != 0 || m_end_percent != 0) {
        // Any direction other than 0 (horizontal) or 1 (vertical) draws nothing at all.
        if (m_direction != 0 && m_direction != 1)
            return;
        // The fill is drawn whole off the surface, then faded onto it line by line.
        const UniqueDC fadeDc(::CreateCompatibleDC(m_mem_dc.Get()));
        const UniqueBitmap fadeBitmap(
            MRender::CreateARGB32Bitmap(m_mem_dc.Get(), width, height, nullptr));
        // If the scratch DC or bitmap cannot be made, the surface is left untouched.
        if (!fadeDc || !fadeBitmap)
            return;
        const SelectedObject selected(fadeDc.Get(), fadeBitmap.Get());
        {
            Gdiplus::Graphics graphics(fadeDc.Get());
            graphics.FillRectangle(&brush, 0, 0, width, height);
        }
        HDC target = m_mem_dc.Get();
        HDC source = fadeDc.Get();
        const CRect whole(0, 0, width, height);
        if (m_direction == 1)
            MRender::DrawVerticalTransition(target, source, whole, whole, m_start_percent,
                                            m_end_percent);
        else
            MRender::DrawHorizontalTransition(target, source, whole, whole, m_start_percent,
                                              m_end_percent);
        return;
    }
    Gdiplus::Graphics graphics(m_mem_dc.Get());
    if (!m_frame) {
        graphics.FillRectangle(&brush, 0, 0, width, height);
        return;
    }
    const Gdiplus::SolidBrush frame{Gdiplus::Color(m_frame_color)};
    graphics.FillRectangle(&frame, 0, 0, width, height);
    // The frame colour covers the whole rectangle and the fill is inset by one pixel on each side;
    // for 100x40 the fill is 98x38 at (1,1).
    graphics.FillRectangle(&brush, 1, 1, width - 2, height - 2);
}

} // namespace Veneer
