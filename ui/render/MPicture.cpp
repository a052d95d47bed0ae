/*
 * Draws a single image in a control, in one of several modes: aligned at its frame size, tiled,
 * stretched, a nine-piece frame with equal or separate borders, or a chosen source rectangle
 * stretched over the control. Unlike the base, it loads and owns its image in m_own_image, and
 * m_image points into it. The show-mode and image setters repaint through UpdateControl, and
 * DrawControl paints through a cached surface.
 */
#include <veneer/MPicture.h>

#include <veneer/MRender.h>
#include <veneer/Manager.h>

#include <algorithm>
#include <utility>

namespace Veneer {

namespace {

// Where a frame of the given size starts along one axis: at the start for the
// start code, at the end for the end code, centred otherwise.
int AlignedOffset(UINT code, UINT startCode, UINT endCode, int space, int size) {
    // With space 100 and size 30: the start code gives 0, the end code 70 and any other code 35. A
    // frame larger than the space gets a negative offset.
    if (code == startCode)
        return 0;
    if (code == endCode)
        return space - size;
    return (space - size) / 2;
}

} // namespace

MPicture::MPicture(MObject* parent, UINT id, CRect rect, int visible, int enabled)
    : MControlFont(parent, id, rect, L"", visible, enabled, 1), m_show_mode(SHOW_MODE_ALIGNED),
      m_frame_border(4), m_mid_left(0), m_mid_top(0), m_mid_right(0), m_mid_bottom(0) {
    // Replaces the base's frame count, so a new picture counts as one frame.
    m_image_count = 1;
}

MPicture::~MPicture() {
    // The base must not be left pointing into the image while it is destroyed.
    m_image = nullptr;
}

const wchar_t* MPicture::GetClassNameW() {
    return L"MPicture";
}

void MPicture::DrawControl(HDC& dc, CRect) {
    // The callback paints into m_mem_dc at the size it is given; with no image it returns without
    // drawing.
    DrawCachedSurface(dc, true, [this](int width, int height) {
        if (!m_image)
            return;
        Gdiplus::Graphics graphics(m_mem_dc.Get());
        DrawImage(graphics, width, height);
    });
}

// A count below one is refused before loading, so HoldImage never divides by zero.
int MPicture::SetImage(UINT resId, CString type, int count) {
    if (count < 1)
        return 0;
    // Read before HoldImage replaces the image, which it does even when the load fails.
    const bool hadImage = m_own_image != nullptr;
    HoldImage(std::unique_ptr<Gdiplus::Image>(
                  MRender::LoadImageFromIDResource(resId, type, Manager::GetInstance())),
              count);
    // A failed load shows nothing new, unless it took the old picture away.
    if (m_own_image || hadImage)
        UpdateControl(1, 0);
    return m_own_image ? 1 : 0;
}

// A null name or a failed load clears the picture; the path is the skin path followed by the name.
int MPicture::SetImage(const wchar_t* name, int count) {
    if (count < 1)
        return 0;
    HoldImage(std::unique_ptr<Gdiplus::Image>(
                  name ? MRender::LoadImageFromFile(GetSkinPath() + CString(name)) : nullptr),
              count);
    UpdateControl(1, 0);
    return m_own_image ? 1 : 0;
}

int MPicture::SetShowMode(enumShowMode mode, int border) {
    // The same mode returns 0 without repainting. In frame mode a new border also counts as a
    // change. For example, moving from FRAME with border 4 to FRAME with 6 updates and returns 1.
    if (mode == m_show_mode && (mode != SHOW_MODE_FRAME || border == m_frame_border))
        return 0;
    m_show_mode = mode;
    m_frame_border = border;
    UpdateControl(1, 0);
    return 1;
}

// Always switches to the separate-border frame mode, repaints and returns 1.
int MPicture::SetShowModeMID(int left, int top, int right, int bottom) {
    m_mid_left = left;
    m_mid_top = top;
    m_mid_right = right;
    m_mid_bottom = bottom;
    m_show_mode = SHOW_MODE_FRAME_MID;
    UpdateControl(1, 0);
    return 1;
}

// Nothing is repainted here. The rectangle is in image pixels and is used only by
// SHOW_MODE_CUSTOM_RECT.
void MPicture::SetCustomRect(CRect rect) {
    m_custom_rect = rect;
}

// m_image is cleared before the old image is freed, so it never points at freed memory. The frame
// width uses integer division: 100 pixels in 3 frames gives 33. A null image zeroes the size and
// keeps the old count.
void MPicture::HoldImage(std::unique_ptr<Gdiplus::Image> image, int count) {
    m_image = nullptr;
    m_own_image = std::move(image);
    m_image = m_own_image.get();
    if (!m_image) {
        m_image_size = CSize();
        return;
    }
    m_image_size = CSize(static_cast<LONG>(m_image->GetWidth() / static_cast<UINT>(count)),
                         static_cast<LONG>(m_image->GetHeight()));
    m_image_count = count;
}

void MPicture::DrawImage(Gdiplus::Graphics& graphics, int width, int height) {
    const int frameWidth = m_image_size.cx;
    const int frameHeight = m_image_size.cy;
    const CRect whole(0, 0, width, height);
    switch (m_show_mode) {
    case SHOW_MODE_ALIGNED: {
        // Horizontal codes are 0 for the start and 2 for the end; vertical codes are 0 and 8.
        // Anything else centres, including the default valign of 4.
        const int x = AlignedOffset(m_align, 0, 2, width, frameWidth);
        const int y = AlignedOffset(m_valign, 0, 8, height, frameHeight);
        graphics.DrawImage(m_image, Gdiplus::Rect(x, y, frameWidth, frameHeight), 0, 0, frameWidth,
                           frameHeight, Gdiplus::UnitPixel);
        break;
    }
    case SHOW_MODE_TILED:
        if (frameWidth <= 0 || frameHeight <= 0)
            break;
        // Tiles over the right or bottom edge keep their top-left part, unscaled.
        for (int y = 0; y < height; y += frameHeight) {
            const int tileHeight = std::min(frameHeight, height - y);
            for (int x = 0; x < width; x += frameWidth) {
                const int tileWidth = std::min(frameWidth, width - x);
                graphics.DrawImage(m_image, Gdiplus::Rect(x, y, tileWidth, tileHeight), 0, 0,
                                   tileWidth, tileHeight, Gdiplus::UnitPixel);
            }
        }
        break;
    case SHOW_MODE_STRETCHED:
        // The first frame is scaled to fill the whole control.
        graphics.DrawImage(m_image, Gdiplus::Rect(0, 0, width, height), 0, 0, frameWidth,
                           frameHeight, Gdiplus::UnitPixel);
        break;
    case SHOW_MODE_FRAME:
        MRender::DrawImageFrame(graphics, m_image, whole, 0, 0, frameWidth, frameHeight,
                                m_frame_border);
        break;
    case SHOW_MODE_FRAME_MID:
        MRender::DrawImageFrameMID(graphics, m_image, whole, 0, 0, frameWidth, frameHeight,
                                   m_mid_left, m_mid_top, m_mid_right, m_mid_bottom);
        break;
    case SHOW_MODE_CUSTOM_RECT:
        graphics.DrawImage(m_image, Gdiplus::Rect(0, 0, width, height), m_custom_rect.left,
                           m_custom_rect.top, m_custom_rect.Width(), m_custom_rect.Height(),
                           Gdiplus::UnitPixel);
        break;
    }
}

} // namespace Veneer
