#pragma once

#include <veneer/CRect.h>
#include <veneer/CString.h>
#include <veneer/MControlFont.h>
#include <veneer/VeneerApi.h>

#include <windows.h>
#include <objidl.h>
#include <gdiplus.h>

#include <memory>

namespace Veneer {

// How a picture lays out frame 0 of its image.
enum enumShowMode : int {
    SHOW_MODE_ALIGNED = 0,
    SHOW_MODE_TILED = 1,
    SHOW_MODE_STRETCHED = 2,
    SHOW_MODE_FRAME = 3,
    SHOW_MODE_FRAME_MID = 4,
    SHOW_MODE_CUSTOM_RECT = 5,
};

// An image from the skin folder or the application's resources. Unlike the
// other controls it owns its image instead of sharing one from the cache.
class VENEER_API MPicture : public MControlFont {
public:
    MPicture(MObject* parent, UINT id, CRect rect, int visible, int enabled);
    ~MPicture() override;

    const wchar_t* GetClassNameW() override;
    void DrawControl(HDC& dc, CRect paint) override;
    int SetImage(UINT resId, CString type, int count) override;
    int SetImage(const wchar_t* name, int count) override;

    // 0 when nothing changes: the same mode (and, for the frame mode, the same border).
    int SetShowMode(enumShowMode mode, int border);
    int SetShowModeMID(int left, int top, int right, int bottom);
    // The source rectangle of the custom-rectangle mode; no redraw.
    void SetCustomRect(CRect rect);

protected:
    enumShowMode m_show_mode;
    int m_frame_border;
    int m_mid_left;
    int m_mid_top;
    int m_mid_right;
    int m_mid_bottom;
    CRect m_custom_rect;

private:
    // Replaces the held image; m_image always points into it or is null.
    void HoldImage(std::unique_ptr<Gdiplus::Image> image, int count);
    // Frame 0 laid out by the show mode over a width x height surface.
    void DrawImage(Gdiplus::Graphics& graphics, int width, int height);

    std::unique_ptr<Gdiplus::Image> m_own_image;
};

} // namespace Veneer
