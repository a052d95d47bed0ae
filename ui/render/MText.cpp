/*
 * Draws a control's title text with GDI+ into a cached memory surface, optionally over a solid
 * background of its own. DrawControl hands DrawTitle to the cached-surface helper, which calls it
 * with the surface size. DrawTitle builds a font scaled by the manager's scale value, picks wrap
 * and alignment from the multi-line, vertical-centre and alignment fields, and draws the title
 * into that box. A scroll from its own scroll bar, or a change of background, asks for a redraw.
 */
#include <veneer/MText.h>

#include <veneer/Manager.h>

namespace Veneer {

namespace {

// The control's own vertical scroll bar reports a scroll with this event.
constexpr UINT kScrollBarId = 1;
constexpr UINT kScrollEvent = 8;

// Code 1 centres and 2 aligns to the far edge; any other value, 0 included, aligns near.
Gdiplus::StringAlignment HorizontalAlignment(UINT code) {
    switch (code) {
    case 1:
        return Gdiplus::StringAlignmentCenter;
    case 2:
        return Gdiplus::StringAlignmentFar;
    default:
        return Gdiplus::StringAlignmentNear;
    }
}

// The vertical codes are separate values: 4 centres, 8 aligns to the bottom, and anything else
// keeps the top.
Gdiplus::StringAlignment VerticalAlignment(UINT code) {
    switch (code) {
    case 4:
        return Gdiplus::StringAlignmentCenter;
    case 8:
        return Gdiplus::StringAlignmentFar;
    default:
        return Gdiplus::StringAlignmentNear;
    }
}

} // namespace

// The background, multi-line wrapping and vertical centring all start off.
MText::MText(MObject* parent, UINT id, CRect rect, const wchar_t* title, int visible)
    : MControlFont(parent, id, rect, title, visible, 0, 1), m_text_back(0),
      m_text_back_color(0xFF008000), m_multi_line(0), m_vcenter(0) {}

MText::~MText() = default;

const wchar_t* MText::GetClassNameW() {
    return L"MText";
}

// Forwards to OnMessage and returns 0 whatever OnMessage returns.
LRESULT MText::OnBaseMessage(UINT id, UINT event, WPARAM value, LPARAM extra) {
    OnMessage(id, event, value, extra);
    return 0;
}

void MText::DrawControl(HDC& dc, CRect) {
    // A text with a background of its own draws over that, not over what lies under it.
    DrawCachedSurface(dc, !m_text_back,
                      [this](int width, int height) { DrawTitle(width, height); });
}

LRESULT MText::OnMessage(UINT id, UINT event, WPARAM, LPARAM) {
    if (id == kScrollBarId && event == kScrollEvent)
        UpdateControl(1, 0);
    return 0;
}

void MText::SetControlRect(CRect rect) {
    m_rect = rect;
}

int MText::OnControlScroll(int, UINT, CPoint) {
    return 1;
}

// The colour is stored only when the on state changes, so a call with the same state and a new
// colour keeps the old colour; a redraw is requested either way.
void MText::EnableTextBack(int on, Gdiplus::Color color) {
    if (on != m_text_back) {
        m_text_back = on;
        m_text_back_color = color.GetValue();
    }
    UpdateControl(1, 0);
}

// Takes effect at the next draw, because no redraw is requested here; the same holds for
// EnableVCenter.
void MText::EnableMultiLine(int on) {
    m_multi_line = on;
}

void MText::EnableVCenter(int on) {
    m_vcenter = on;
}

void MText::DrawTitle(int width, int height) {
    Gdiplus::Graphics graphics(m_mem_dc.Get());
    if (m_text_back)
        graphics.Clear(Gdiplus::Color(m_text_back_color));
    const Gdiplus::FontFamily* family = GetFontFamily(m_font_name.c_str());
    // Without a family no text is drawn, though a background that is on has already been cleared.
    if (!family)
        return;
    // The width is scaled, then truncated to whole pixels: 12 at scale 1.25 gives 15, and 13 gives
    // 16.25, cut to 16.
    const auto size = static_cast<Gdiplus::REAL>(
        static_cast<int>(static_cast<float>(m_font_width) * Manager::GetScaleValue()));
    const Gdiplus::Font font(family, size, m_font_style, Gdiplus::UnitPixel);
    graphics.SetTextRenderingHint(Gdiplus::TextRenderingHintClearTypeGridFit);
    graphics.SetSmoothingMode(Gdiplus::SmoothingModeHighQuality);

    // Wrapped text must not be cut at the layout box; a single line must not wrap.
    const INT wrap =
        m_multi_line ? Gdiplus::StringFormatFlagsNoClip : Gdiplus::StringFormatFlagsNoWrap;
    // Trailing spaces are measured, so centred or right-aligned text keeps them in place.
    Gdiplus::StringFormat format(wrap | Gdiplus::StringFormatFlagsMeasureTrailingSpaces);
    format.SetAlignment(HorizontalAlignment(m_align));
    // Wrapped text may be centred whatever the vertical code says.
    format.SetLineAlignment(m_multi_line && m_vcenter ? Gdiplus::StringAlignmentCenter
                                                      : VerticalAlignment(m_valign));
    const Gdiplus::SolidBrush brush{Gdiplus::Color(m_text_color)};
    const Gdiplus::RectF layout(0, 0, static_cast<Gdiplus::REAL>(width),
                                static_cast<Gdiplus::REAL>(height));
    // A length of -1 reads the title up to its terminating null.
    graphics.DrawString(m_title.c_str(), -1, &font, layout, &format, &brush);
}

} // namespace Veneer
