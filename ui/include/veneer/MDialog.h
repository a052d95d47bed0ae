#pragma once

#include <veneer/CPoint.h>
#include <veneer/CRect.h>
#include <veneer/CString.h>
#include <veneer/MAirBladder.h>
#include <veneer/MObject.h>
#include <veneer/MWindow.h>
#include <veneer/PaintManager.h>
#include <veneer/VeneerApi.h>

#include <windows.h>

#include <vector>

namespace Veneer {

class MControl;

// A top-level window that the library draws itself: the native window of
// MWindow, the parent of its top-level controls, and one PaintManager that
// paints it and hosts the controls. A message reaches the dialog's hook first,
// the painter second and the default window procedure last, only when the
// painter leaves it. Not copyable: it owns its painter and controls.
class VENEER_API MDialog : public MWindow, public MObject {
public:
    // The private message that asks the dialog to close with an end code.
    static constexpr UINT kCloseRequest = WM_USER + 66;

    MDialog();
    MDialog(const MDialog&) = delete;
    MDialog& operator=(const MDialog&) = delete;
    // Destroys the painter and its controls; a window that still exists is left alone.
    ~MDialog() override;

    // The MWindow side.
    LRESULT OnWindowMessage(UINT message, WPARAM wParam, LPARAM lParam) override;
    BOOL PreTranslateMessage(MSG* message) override;
    BOOL OnInitDialog() override;
    void OnDestroyMessage(HWND window) override;
    // Under the control, at its left edge, centre (1) or right edge (2), in
    // screen coordinates; (0, 0) without a control.
    virtual POINT GetAirBladderPoint(MControl* control, UINT placement);
    virtual void OnMinimize();
    virtual void OnMaximize();
    // Derived dialogs create their controls here.
    virtual void InitUI(CRect client);
    // Derived dialogs lay their controls out here.
    virtual void UISize(CRect client);
    // Every event of a top-level control.
    virtual LRESULT OnMessage(UINT id, UINT event, WPARAM value, LPARAM extra);
    // Posts WM_CLOSE with the code; override to keep the window open.
    virtual LRESULT OnUserCloseWindow(WPARAM code, LPARAM extra);
    virtual BOOL OnCreate(CREATESTRUCTW* create);
    virtual BOOL OnSize(UINT type, int width, int height);
    virtual BOOL OnMouseMove(UINT keys, CPoint point);
    virtual BOOL OnMouseLeave(UINT keys, LPARAM lParam);
    virtual BOOL OnMouseHover(UINT keys, LPARAM lParam);
    virtual BOOL OnMouseWheel(UINT keys, short delta, CPoint point);
    virtual BOOL OnLButtonDown(UINT keys, CPoint point);
    virtual BOOL OnLButtonUp(UINT keys, CPoint point);
    virtual BOOL OnLButtonDblClk(UINT keys, CPoint point);
    virtual BOOL OnRButtonDown(UINT keys, CPoint point);
    virtual BOOL OnRButtonUp(UINT keys, CPoint point);
    virtual BOOL OnRButtonDblClk(UINT keys, CPoint point);
    virtual BOOL OnKeyDown(UINT vk, UINT repeat, UINT flags);
    virtual BOOL OnNcHitTest(CPoint point);
    virtual BOOL OnGetMinMaxInfo(MINMAXINFO* info);
    virtual BOOL OnNcCalcSize(int calcValidRects, NCCALCSIZE_PARAMS* params);
    virtual BOOL OnNcActivate(int active);
    virtual BOOL OnWindowPosChanging(WINDOWPOS* position);
    virtual BOOL OnWindowPosChanged(WINDOWPOS* position);
    virtual BOOL OnPaint();
    virtual void OnTimer(UINT id);
    virtual BOOL OnNcPaint();
    virtual BOOL OnClose();
    virtual BOOL OnDestroy();
    virtual BOOL PostNcDestroy();

    // The MObject side.
    const wchar_t* GetClassNameW() override;
    LRESULT OnBaseMessage(UINT id, UINT event, WPARAM value, LPARAM extra) override;
    LRESULT OnControlUpdate(CRect area, int erase, MControl* control) override;

    // Controls, made by the painter's factory and owned by it.
    MControl* CreateControl(const wchar_t* className, UINT id, CRect rect, const wchar_t* text,
                            int visible, int enabled);
    MControl* CreateArea(const wchar_t* className, UINT id, CRect rect, const wchar_t* text,
                         int visible, int enabled);
    MControl* GetControl(UINT id);
    std::vector<MControl*>* GetControls();
    void SetFocusControl(MControl* control);

    // Painting.
    BOOL LoadBKImage(CString fileName);
    BOOL LoadBKImage(UINT resourceId, CString resourceType);
    void SetBackMode(enumBackMode mode, int value);
    void SetScrollResID(UINT vertical, UINT horizontal);
    void SetLayeredWindow(int on);
    void EnableWndDrag(int on);
    void EnableDrawInfo(int on);
    // Whole-window alpha or a colour key, when a derived dialog set one.
    void SetupBackTranslucent();

    // Timers.
    void SetMTimer(UINT milliseconds);
    void KillMTimer(UINT id);

    // Tooltips and overlays.
    void SetTooltip(CString text, CRect area);
    void ClearTooltip();
    void SetTooltipCtrlID(int id);
    int GetTooltipCtrlID() const;
    // An empty area puts a 200 × 58 box at the bottom centre of the client area.
    void SetMessage(CString text, CRect area, MsgLevel level);
    void SetProgress(int percent, CString text, CRect area);
    // 0 (and nothing shown) when either coordinate of the anchor is 0.
    BOOL SetAirBladderMsg(const wchar_t* text, POINT anchor, AIRBLADDER_TYPE type);

    // The drop shadow; the setters answer 0 for a value out of range.
    void CreateShadow(int show, bool reRegister);
    void SetShadowShow(int show);
    BOOL SetSize(int size);
    BOOL SetSharpness(unsigned sharpness);
    BOOL SetDarkness(unsigned darkness);
    BOOL SetPosition(int x, int y);
    // 0x00RRGGBB.
    BOOL SetShadowColor(unsigned long color);
    void SetShadowImage(const wchar_t* fileName, CRect corners);
    void SetShadowImage(UINT resourceId, CRect corners);

    // Close with an end code; callable from any thread while the object lives.
    void DoOK();
    void DoCancel();
    void DoClose();
    void DoYes();
    void DoNo();

protected:
    void PostCloseRequest(UINT code);

    PaintManager m_paint_manager;
    COLORREF m_color_key;
    DWORD m_alpha;
    int m_msg_offset;
    int m_tooltip_ctrl_id;
    CRect m_client_rect;
};

} // namespace Veneer
