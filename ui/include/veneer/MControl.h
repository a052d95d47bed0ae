#pragma once

#include <veneer/CRect.h>
#include <veneer/CString.h>
#include <veneer/Handles.h>
#include <veneer/MObject.h>
#include <veneer/VeneerApi.h>

#include <windows.h>

#include <vector>

namespace Veneer {

class PaintManager;

// A layout position along one axis: kind 0 from an end, 1 from the centre,
// 2 a percentage of the span.
struct FS_POSITION_ITEM {
    int kind;
    int from_end;
    float value;
};

// The base of every drawn element: a rectangle inside a window, painted by the
// window's PaintManager, with child controls of its own. A control changes its
// state and reports the change to its parent through OnControlUpdate; it never
// paints on demand. Not copyable: it owns its children, DCs and locks.
class VENEER_API MControl : public MObject {
public:
    MControl(MObject* parent, UINT id, CRect rect, int visible, int enabled, int rresponse);
    MControl(const MControl&) = delete;
    MControl& operator=(const MControl&) = delete;
    // Destroys every child; a control attached to a manager also leaves the
    // manager's references and timer lists.
    ~MControl() override;

    const wchar_t* GetClassNameW() override;
    virtual void InitControl(PaintManager* manager);
    virtual int OnScroll(int kind, UINT direction, CPoint point);
    virtual BOOL PtInRect(CPoint point);
    virtual void DrawControl(HDC& dc, CRect paint) = 0;
    virtual int DrawSubControls(HDC& dc, CRect paint);
    virtual int IsDraw(CPoint point);
    virtual void SetUpdate(int value, unsigned long color);
    virtual int SetControlFocus(int focus);
    virtual void InitUI(CRect rect);
    virtual int OnMousePointChange(CPoint& point);
    virtual int OnCheckMouseResponse(UINT flags, CPoint point);
    virtual LRESULT OnWindowMessage(UINT message, WPARAM wParam, LPARAM lParam);
    virtual LRESULT OnMessage(UINT id, UINT code, WPARAM wParam, LPARAM lParam);
    virtual void SetControlRect(CRect rect);
    virtual void SetControlVisible(int visible);
    virtual void SetControlWndVisible(int visible);
    virtual void SetControlEnabled(int enabled);
    virtual int OnControlTimer();
    virtual HBITMAP GetControlDropBitmap();
    virtual int OnControlMouseMove(UINT flags, CPoint point);
    virtual int OnControlSetCursor(UINT flags, CPoint point);
    virtual int OnControlLButtonDown(UINT flags, CPoint point);
    virtual int OnControlLButtonUp(UINT flags, CPoint point);
    virtual int OnControlLButtonDblClk(UINT flags, CPoint point);
    virtual int OnControlScroll(int kind, UINT direction, CPoint point);
    virtual int OnControlRButtonDown(UINT flags, CPoint point);
    virtual int OnControlRButtonUp(UINT flags, CPoint point);
    virtual int OnControlRButtonDblClk(UINT flags, CPoint point);
    virtual int OnControlKeyDown(UINT vk, UINT repeat, UINT mods);
    virtual void OnPositionChange();
    virtual void InvalidateRect(const RECT* rect, int erase);

    // Attachment and identity.
    void SetManager(PaintManager* manager);
    PaintManager* GetManager() const;
    void SetParent(MObject* parent);
    MObject* GetParantObject() const;
    UINT GetControlID() const;
    std::vector<MControl*>* GetControls();
    MControl* GetControl(UINT id);
    int RemoveControl(MControl* child);
    void RemoveAllControl();

    // Geometry and state.
    void SetRect(CRect rect);
    void SetRect(int x, int y, int cx, int cy);
    CRect GetRect() const;
    void SetVisible(int visible);
    void SetVisible(int visible, int notify);
    int IsVisible() const;
    int IsParentVisible();
    void SetEnabled(int enabled);
    int IsEnabled() const;
    int IsDragDrop() const;
    void SetDragDrop(int dragDrop);
    int GetRresponse() const;
    void SetRresponse(int rresponse);
    int IsTabStop() const;
    void SetTabStop(int tabStop);
    int GetDblClk() const;
    int IsKeyDown() const;
    int IsFocused() const;
    int GetUpdate() const;
    int IsRunTimer() const;
    void SetRunTimer(int run);
    int UseImageECM() const;
    int IsFocusControl();
    int OnFocus(int focus);
    MControl* GetFocusControl(MControl* from);
    MControl* GetNextFocusableControl(MControl* from);
    MControl* GetPrevFocusableControl(MControl* from);
    void AddMTimer();

    // Change notification.
    void UpdateControl(int redraw, int force);
    void UpdateControl(CRect rect, int force, int redraw);
    void UpdateAControl(int animate, int force);
    LRESULT SendMessageW(UINT message, WPARAM wParam, LPARAM lParam);

    // Routing entry points; points in window client coordinates.
    int OnMouseMove(UINT flags, CPoint point);
    int OnLButtonDown(UINT flags, CPoint point);
    int OnLButtonUp(UINT flags, CPoint point);
    int OnLButtonDblClk(UINT flags, CPoint point);
    int OnRButtonDown(UINT flags, CPoint point);
    int OnRButtonUp(UINT flags, CPoint point);
    int OnRButtonDblClk(UINT flags, CPoint point);
    int OnKeyDown(UINT vk, UINT repeat, UINT mods);
    int OnKeyUp(UINT vk, UINT repeat, UINT mods);
    int OnTimer();

    // Drawing.
    void Draw(HDC& dc, CRect paint);
    void UpdateMemDC(HDC& dc, int cx, int cy);
    void UpdateAnimateDC(HDC& dc, int cx, int cy);

    // Tooltips and cursor.
    void SetTooltip(const wchar_t* text);
    void SetTooltip(CString text, CRect rect);
    void ClearTooltip();
    CString GetTooltip() const;
    void SetTooltipCtrlID(int id);
    int GetTooltipCtrlID() const;
    long SetCursorEx(const wchar_t* name);
    HBITMAP GetDropBitmap();

protected:
    int PositionItem2Value(const FS_POSITION_ITEM& item, int low, int high);

    // Puts the control's cached surface on the DC, first redrawing it when it is out of date:
    // over a copy of what lies under the control when asked, then with draw(width, height).
    // Nothing for an empty rectangle.
    template <class DrawSurface>
    void DrawCachedSurface(HDC& dc, bool overBackground, DrawSurface draw) {
        const int width = m_rect.Width();
        const int height = m_rect.Height();
        if (width <= 0 || height <= 0)
            return;
        if (!m_update) {
            UpdateMemDC(dc, width, height);
            if (overBackground)
                ::BitBlt(m_mem_dc.Get(), 0, 0, width, height, dc, m_rect.left, m_rect.top, SRCCOPY);
            if (m_mem_dc)
                draw(width, height);
        }
        ::BitBlt(dc, m_rect.left, m_rect.top, width, height, m_mem_dc.Get(), 0, 0, SRCCOPY);
    }

    MObject* m_parent;
    PaintManager* m_manager;
    UINT m_id;
    CRect m_rect;
    int m_visible;
    int m_enabled;
    int m_drag_drop;
    int m_rresponse;
    int m_tab_stop;
    int m_dbl_clk;
    int m_pressed;
    int m_key_down;
    int m_focused;
    UINT m_hotkey;
    UINT m_hotkey_mods;
    int m_update;
    int m_animate;
    int m_run_timer;
    int m_image_ecm;
    std::vector<MControl*> m_areas;
    std::vector<MControl*> m_controls;
    CriticalSection m_areas_lock;
    CriticalSection m_controls_lock;
    MControl* m_hover;
    CSize m_mem_size;
    UniqueBitmap m_mem_bitmap;
    UniqueDC m_mem_dc;
    HGDIOBJ m_mem_old;
    CSize m_anim_size;
    UniqueBitmap m_anim_bitmap;
    UniqueDC m_anim_dc;
    HGDIOBJ m_anim_old;
    CString m_tooltip;
    HCURSOR m_cursor;
    int m_track_leave;
    int m_notify_dblclk;
    int m_notify_key;
    int m_mouse_out;

private:
    // The press and release routing, shared by both buttons.
    int ButtonDown(UINT flags, CPoint point, bool left);
    int ButtonUp(UINT flags, CPoint point, bool left);
};

} // namespace Veneer
