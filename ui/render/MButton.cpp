/*
 * Draws a push button from a memory surface kSlices times its width wide. On the first draw, every
 * slice gets a copy of what lies behind the button, then that state's frame of the skin image and
 * its centred title. Each later draw copies the slice for m_state. So the mouse handlers only
 * change m_state and ask for an update, with no rebuild. Moving over the button hovers it,
 * pressing sets it pressed and sends kPressedEvent, and releasing inside after a press sends
 * kClickedEvent to the parent.
 */
#include <veneer/MButton.h>

#include <veneer/MRender.h>
#include <veneer/Manager.h>

namespace Veneer {

namespace {

// One slice of the memory surface per state, side by side.
constexpr int kSlices = 4;
// The disabled slice draws its title in this grey instead of m_text_color.
constexpr Gdiplus::ARGB kDisabledTextColour = 0xFF808080;
// What the parent hears.
constexpr UINT kPressedEvent = 1;
constexpr UINT kClickedEvent = 2;

void UseCursor(const wchar_t* id) {
    ::SetCursor(::LoadCursorW(nullptr, id));
}

} // namespace

// m_state picks both the slice offset and the pressed and disabled special cases, so every state
// value must lie in 0..kSlices-1.
MButton::MButton(MObject* parent, UINT id, CRect rect, const wchar_t* title, int visible,
                 int enabled)
    : MControlFont(parent, id, rect, title, visible, enabled, 1),
      m_state(enabled ? kNormal : kDisabled), m_frame_size(8), m_icon_count(4) {}

MButton::~MButton() = default;

const wchar_t* MButton::GetClassNameW() {
    return L"MButton";
}

void MButton::DrawControl(HDC& dc, CRect) {
    const int width = m_rect.Width();
    const int height = m_rect.Height();
    if (width <= 0 || height <= 0)
        return;
    // UpdateMemDC sets m_update to 1, so the slices are built once. They are rebuilt only when
    // something clears m_update.
    if (!m_update) {
        UpdateMemDC(dc, width * kSlices, height);
        for (int slice = 0; slice < kSlices; ++slice)
            ::BitBlt(m_mem_dc.Get(), slice * width, 0, width, height, dc, m_rect.left, m_rect.top,
                     SRCCOPY);
        // If the memory DC could not be made, no slices are drawn, and the copy below draws from a
        // null DC.
        if (m_mem_dc)
            DrawSlices(width, height);
    }
    // A state change needs no rebuild: each state has its slice ready.
    ::BitBlt(dc, m_rect.left, m_rect.top, width, height, m_mem_dc.Get(), m_state * width, 0,
             SRCCOPY);
}

void MButton::SetControlEnabled(int enabled) {
    if (enabled == m_enabled)
        return;
    MControlFont::SetControlEnabled(enabled);
    m_state = enabled ? kNormal : kDisabled;
    UpdateControl(0, 0);
}

// While the button is pressed, moves are ignored. Dragging out and back therefore keeps the
// pressed look until the release.
int MButton::OnControlMouseMove(UINT, CPoint point) {
    // A pressed button stays pressed until the button is released.
    if (!m_enabled || m_state == kPressed)
        return 0;
    const bool inside = m_rect.PtInRect(point);
    if (!EnterState(inside ? kHover : kNormal))
        return 0;
    // Only on a change, so a button does not take the cursor from its neighbours.
    UseCursor(inside ? IDC_HAND : IDC_ARROW);
    return 1;
}

int MButton::OnControlLButtonDown(UINT, CPoint point) {
    if (!m_enabled || !m_rect.PtInRect(point))
        return 0;
    // A press on an already pressed button still notifies the parent, but reports the press as not
    // handled.
    const bool changed = m_state != kPressed;
    if (changed) {
        UseCursor(IDC_HAND);
        m_state = kPressed;
    }
    SendMessageW(kPressedEvent, 0, 0);
    if (!changed)
        return 0;
    UpdateControl(0, 0);
    return 1;
}

int MButton::OnControlLButtonUp(UINT, CPoint point) {
    if (!m_enabled)
        return 0;
    const bool inside = m_rect.PtInRect(point);
    // The click is decided before EnterState changes m_state. Press then release inside gives a
    // click; press, drag out and release gives Normal and no click.
    const bool click = inside && m_state == kPressed;
    if (!EnterState(inside ? kHover : kNormal))
        return 0;
    if (click)
        SendMessageW(kClickedEvent, 0, 0);
    return 1;
}

int MButton::OnControlKeyDown(UINT vk, UINT repeat, UINT mods) {
    return MControlFont::OnControlKeyDown(vk, repeat, mods);
}

void MButton::SetFrameSize(int size) {
    m_frame_size = size;
}

void MButton::SetTextRect(CRect rect) {
    m_text_rect = rect;
}

// count is the number of icon frames laid side by side. A 120-pixel-wide image with count 4 gives
// 30-pixel frames. A count below 1 returns 0 and keeps the old icon; a load failure clears the old
// icon.
int MButton::SetIconImage(const wchar_t* name, int count) {
    if (count < 1)
        return 0;
    m_icon.reset();
    m_icon_size = CSize();
    if (name)
        m_icon.reset(MRender::LoadImageFromFile(GetSkinPath() + CString(name)));
    if (!m_icon)
        return 0;
    m_icon_size = CSize(static_cast<LONG>(m_icon->GetWidth() / static_cast<UINT>(count)),
                        static_cast<LONG>(m_icon->GetHeight()));
    m_icon_count = count;
    return 1;
}

// Returns whether the state changed, and repaints only on a change.
bool MButton::EnterState(int state) {
    if (state == m_state)
        return false;
    m_state = state;
    UpdateControl(0, 0);
    return true;
}

void MButton::DrawSlices(int width, int height) {
    Gdiplus::Graphics graphics(m_mem_dc.Get());
    if (m_image) {
        // Slice n takes frame n of the skin image, m_image_size.cx wide. So the image must hold
        // the states side by side in slice order.
        for (int slice = 0; slice < kSlices; ++slice)
            MRender::DrawImageFrame(
                graphics, m_image, CRect(slice * width, 0, (slice + 1) * width, height),
                slice * m_image_size.cx, 0, m_image_size.cx, m_image_size.cy, m_frame_size);
    }
    if (m_title.IsEmpty())
        return;
    const Gdiplus::FontFamily* family = GetFontFamily(m_font_name.c_str());
    if (!family)
        return;
    // The scaled size is truncated to whole pixels: 13 at scale 1.25 gives 16.25, which draws at
    // 16.
    const auto size = static_cast<Gdiplus::REAL>(
        static_cast<int>(static_cast<float>(m_font_width) * Manager::GetScaleValue()));
    const Gdiplus::Font font(family, size, m_font_style, Gdiplus::UnitPixel);
    graphics.SetTextRenderingHint(m_render_hint);
    Gdiplus::StringFormat format(Gdiplus::StringFormatFlagsNoWrap |
                                 Gdiplus::StringFormatFlagsMeasureTrailingSpaces);
    format.SetAlignment(Gdiplus::StringAlignmentCenter);
    format.SetLineAlignment(Gdiplus::StringAlignmentCenter);
    for (int slice = 0; slice < kSlices; ++slice) {
        // m_text_rect is given relative to the first slice and moved across with each slice. An
        // empty one means the whole button.
        CRect layout = m_text_rect.IsRectEmpty() ? CRect(0, 0, width, height) : m_text_rect;
        layout.OffsetRect(slice * width, 0);
        // The pressed title sinks by a pixel.
        if (slice == kPressed)
            layout.OffsetRect(1, 1);
        const Gdiplus::SolidBrush brush{
            Gdiplus::Color(slice == kDisabled ? kDisabledTextColour : m_text_color)};
        graphics.DrawString(m_title.c_str(), -1, &font,
                            Gdiplus::RectF(static_cast<Gdiplus::REAL>(layout.left),
                                           static_cast<Gdiplus::REAL>(layout.top),
                                           static_cast<Gdiplus::REAL>(layout.Width()),
                                           static_cast<Gdiplus::REAL>(layout.Height())),
                            &format, &brush);
    }
}

} // namespace Veneer
