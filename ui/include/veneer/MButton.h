#pragma once

#include <veneer/CRect.h>
#include <veneer/CSize.h>
#include <veneer/MControlFont.h>
#include <veneer/VeneerApi.h>

#include <windows.h>
#include <objidl.h>
#include <gdiplus.h>

#include <memory>

namespace Veneer {

// A push button drawn from a strip of four frames: normal, hover, pressed and
// disabled. It tells its parent event 1 when pressed and event 2 when clicked.
class VENEER_API MButton : public MControlFont {
public:
    enum State : int { kNormal = 0, kHover = 1, kPressed = 2, kDisabled = 3 };

    MButton(MObject* parent, UINT id, CRect rect, const wchar_t* title, int visible, int enabled);
    ~MButton() override;

    const wchar_t* GetClassNameW() override;
    void DrawControl(HDC& dc, CRect paint) override;
    void SetControlEnabled(int enabled) override;
    int OnControlMouseMove(UINT flags, CPoint point) override;
    int OnControlLButtonDown(UINT flags, CPoint point) override;
    int OnControlLButtonUp(UINT flags, CPoint point) override;
    int OnControlKeyDown(UINT vk, UINT repeat, UINT mods) override;

    void SetFrameSize(int size);
    void SetTextRect(CRect rect);
    // Replaces any previous icon; 0 (and no icon) when the image cannot be loaded.
    int SetIconImage(const wchar_t* name, int count);

protected:
    int m_state;
    int m_frame_size;
    std::unique_ptr<Gdiplus::Image> m_icon;
    CSize m_icon_size;
    int m_icon_count;
    CRect m_text_rect;

private:
    // Takes the state and asks for a repaint; false when it is the state already.
    bool EnterState(int state);
    // The four state slices: image frame, then title.
    void DrawSlices(int width, int height);
};

} // namespace Veneer
