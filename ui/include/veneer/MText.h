#pragma once

#include <veneer/CRect.h>
#include <veneer/MControlFont.h>
#include <veneer/VeneerApi.h>

#include <windows.h>
#include <objidl.h>
#include <gdiplus.h>

namespace Veneer {

// A text label: drawn over what lies beneath it or over a fill of its own.
// Created disabled and responsive, so it takes the wheel but no clicks.
class VENEER_API MText : public MControlFont {
public:
    MText(MObject* parent, UINT id, CRect rect, const wchar_t* title, int visible);
    ~MText() override;

    const wchar_t* GetClassNameW() override;
    LRESULT OnBaseMessage(UINT id, UINT event, WPARAM value, LPARAM extra) override;
    void DrawControl(HDC& dc, CRect paint) override;
    LRESULT OnMessage(UINT id, UINT event, WPARAM value, LPARAM extra) override;
    void SetControlRect(CRect rect) override;
    int OnControlScroll(int kind, UINT direction, CPoint point) override;

    // The colour changes only together with the switch; redraws in every case.
    void EnableTextBack(int on, Gdiplus::Color color);
    void EnableMultiLine(int on);
    void EnableVCenter(int on);

protected:
    int m_text_back;
    Gdiplus::ARGB m_text_back_color;
    int m_multi_line;
    int m_vcenter;

private:
    // The title, over the fill when there is one, into the memory surface.
    void DrawTitle(int width, int height);
};

} // namespace Veneer
