#pragma once

#include <veneer/CRect.h>
#include <veneer/MControl.h>
#include <veneer/VeneerApi.h>

#include <windows.h>
#include <objidl.h>
#include <gdiplus.h>

namespace Veneer {

// A filled rectangle: faded over what lies beneath it, or solid with an
// optional one-pixel frame.
class VENEER_API CArea : public MControl {
public:
    CArea(MObject* parent, UINT id, CRect rect, int visible, int enabled);
    ~CArea() override;

    const wchar_t* GetClassNameW() override;
    void DrawControl(HDC& dc, CRect paint) override;

    // Transparencies in percent at the start and the end of the fade.
    void SetTransparent(int start, int end, COLORREF fill);
    // The third argument is accepted for callers that pass a width; it is not used.
    void SetFrame(int on, Gdiplus::Color color, int unused);

protected:
    int m_direction;
    int m_start_percent;
    int m_end_percent;
    COLORREF m_fill_color;
    int m_frame;
    Gdiplus::ARGB m_frame_color;

private:
    // The content over the background already in the memory surface.
    void DrawFill(int width, int height);
};

} // namespace Veneer
