#pragma once

#include <veneer/CIDropTarget.h>
#include <veneer/CRect.h>
#include <veneer/CString.h>
#include <veneer/Handles.h>
#include <veneer/MAirBladder.h>
#include <veneer/MShadow.h>
#include <veneer/RKTimer.h>
#include <veneer/VeneerApi.h>

#include <windows.h>
#include <objidl.h>
#include <gdiplus.h>

#include <atomic>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace Veneer {

class MControl;
class MObject;
class MWindow;

// One cached image: the whole strip and the size of one of its frames.
struct VENEER_API ImgResInfo {
    std::unique_ptr<Gdiplus::Image> image;
    int frame_width = 0;
    int height = 0;
    int frame_count = 0;
    CString name;
    UINT res_id = 0;
};

// How serious an overlay message is; kept with it, the box looks the same.
enum MsgLevel : int {
    MSG_LEVEL_INFO = 0,
    MSG_LEVEL_WARNING = 1,
    MSG_LEVEL_ERROR = 2,
};

// One window timer that a control asked for under a key of its own.
struct ControlTimer {
    HWND hwnd;
    UINT key;
    UINT id;
    int killed;
    MControl* control;
};

// The renderer and control host of one window: owns the window's top-level
// controls, turns their change notifications into invalidations, keeps hover
// and focus, runs control timers and the multimedia tick, and caches the
// images and fonts that controls draw with. Not copyable: it owns controls,
// caches and locks.
class VENEER_API PaintManager : public RKTimer, public CIDropTarget {
public:
    PaintManager();
    PaintManager(const PaintManager&) = delete;
    PaintManager& operator=(const PaintManager&) = delete;
    ~PaintManager() override;

    // Lifecycle.
    void Init(HWND hwnd, MWindow* owner);
    void DestroyData();
    void OnDestroyMessage(HWND hwnd);

    // Window access; each does nothing (0, null) once the window is gone.
    HWND GetPaintWnd() const;
    HDC GetPaintDC() const;
    HWND GetToolTipWnd() const;
    MWindow* GetMDialog() const;
    void GetClientRect(CRect& rect) const;
    void GetWindowRect(CRect& rect) const;
    void GetClientSize(int& cx, int& cy) const;
    HWND SetCapture();
    void ReleaseCapture();
    int IsCaptured() const;
    LRESULT SendMessageW(UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT PostMessageW(UINT message, WPARAM wParam, LPARAM lParam);
    void Invalidate();
    void InvalidateRect(CRect rect, int erase);

    // Settings.
    void SetLayeredWindow(int layered);
    int IsLayered() const;
    void EnableWndDrag(int enable);
    void EnableDrawInfo(int enable);
    void SetBackColor(COLORREF back, COLORREF border);
    void SetCaptionRect(CRect rect);
    CRect GetCaptionRect() const;
    void SetWindowMaxSize(int cx, int cy);
    void SetWindowMixSize(int cx, int cy);
    CSize GetWindowMinSize() const;
    CSize GetWindowManSize() const;
    void SetScrollResID(UINT vertical, UINT horizontal);
    UINT GetScrollVID() const;
    UINT GetScrollHID() const;
    void SetDefaultEnabledColor(COLORREF color);
    COLORREF GetDefaultEnabledColor() const;

    // Controls. AddArea and AddControl take ownership of a control made for
    // this window, attach it and put it on top of its list.
    void AddArea(MControl* control);
    void AddControl(MControl* control);
    // The factory: constructs the control of a known class name, attaches it to
    // this manager and registers it by kind (0 the area list, 1 the control
    // list, any other value nowhere: the caller then owns it). Null for an
    // empty or unknown name, and for a known widget that this build leaves out.
    MControl* CreateControl(unsigned kind, MObject* parent, const wchar_t* className, unsigned id,
                            CRect rect, const wchar_t* text, int visible, int enabled);
    MControl* CreateControl(MObject* parent, const wchar_t* className, unsigned id, CRect rect,
                            const wchar_t* text, int visible, int enabled);
    MControl* CreateArea(MObject* parent, const wchar_t* className, unsigned id, CRect rect,
                         const wchar_t* text, int visible, int enabled);
    std::vector<MControl*>* GetControls();
    MControl* GetControl(UINT id);
    void RemoveControl(MControl* control);
    void ClearControls();
    void ClearAreaControls();
    void ClearAllControls();
    MControl* GetHoverControl() const;
    MControl* GetFocusControl() const;
    void SetFocusControl(MControl* control);
    MControl* GetNextFocusableControl();
    MControl* GetPrevFocusableControl();
    // A control and all of its descendants are about to be destroyed: every
    // reference to them and every timer entry of theirs is dropped.
    void ForgetControl(MControl* control);
    // Deletes a control that has left its list, or queues it while a handler
    // runs: the handler may be its own, or one of its children's. Containers
    // hand their removed sub-controls here too.
    void DeleteControlLater(MControl* control);

    // The window's messages: offered to the top-level controls first, then
    // routed here. 0 means "not consumed": the dialog passes the message on.
    LRESULT OnWindowMessage(UINT message, WPARAM wParam, LPARAM lParam);
    // Tab and Shift+Tab move the focus; mouse input reaches the tooltip.
    int PreTranslateMessage(MSG* message);

    // Input routing; points in client coordinates, except the wheel's.
    int OnMouseMove(UINT flags, CPoint point);
    int OnMouseLeave(UINT flags, LPARAM lParam);
    int OnLButtonDown(UINT flags, CPoint point);
    int OnLButtonUp(UINT flags, CPoint point);
    int OnLButtonDblClk(UINT flags, CPoint point);
    int OnRButtonDown(UINT flags, CPoint point);
    int OnRButtonUp(UINT flags, CPoint point);
    int OnRButtonDblClk(UINT flags, CPoint point);
    int OnMouseWheel(UINT flags, short delta, CPoint screenPoint);
    int OnKeyDown(UINT vk, LPARAM lParam);
    int OnKeyUp(UINT vk, LPARAM lParam);
    int OnNcActivate(int active);

    // Handlers for a dialog's own dispatch; the manager's dispatch calls none of them.
    int OnCreate(CREATESTRUCTW* create);
    int OnSize(UINT type, int cx, int cy);
    int OnMouseHover(UINT flags, LPARAM lParam);
    int OnNcHitTest(CPoint point);
    int OnGetMinMaxInfo(MINMAXINFO* info);
    int OnNcCalcSize(int calcValidRects, NCCALCSIZE_PARAMS* params);
    int OnWindowPosChanging(WINDOWPOS* position);
    int OnWindowPosChanged(WINDOWPOS* position);
    int OnNcPaint();
    int OnDestroy();
    int PostNcDestroy();

    // Change notification from a top-level control.
    LRESULT OnControlUpdate(CRect rect, int redraw, MControl* control);

    // Control window timers: ids 0..239 without the manager's own 66, 88 and 99.
    int SetTimer(MControl* control, UINT key, UINT elapse);
    int KillTimer(MControl* control, UINT key);
    void KillTimer(MControl* control);
    void ClearTimers();
    void OnTimer(UINT id);
    // The manager's multimedia tick: the system thread only posts a tick, the
    // window thread runs it, so controls are never ticked from two threads.
    UINT SetMTimer(UINT period);
    void KillMTimer(UINT id);
    void KillMTimer();
    int AddMTimer(MControl* control);
    int DeleteFSTimer(MControl* control);
    void OnMTimer(UINT id) override;

    // Drag and drop: the window accepts bitmaps, DIBs, files and metafiles, and
    // a press on a drag-enabled control may start an OLE drag of its picture.
    int InitDragDrop();
    bool OnDrop(FORMATETC* format, STGMEDIUM& medium, DWORD* effect) override;
    HBITMAP GetDropBitmap(MControl* control, const CRect& rect, COLORREF background);

    // Tooltips.
    void SetTooltip(const wchar_t* text, CRect rect);
    void ClearTooltip();
    void SetTooltipCtrlID(int id);
    int GetTooltipCtrlID() const;

    // The bubble, made on first use. A hide with a key is obeyed only for the
    // key of the last show; key 0 always passes.
    int SetAirBladderMsg(const wchar_t* text, POINT anchor, AIRBLADDER_TYPE type,
                         AIRBLADDER_MODE mode);
    int ShowAirBladder(int show, int key);

    // The drop shadow; the setters answer 0 for a value out of range.
    void CreateShadow(int show, bool force);
    void SetShadowShow(int show);
    void DisableShadow(int disable);
    int SetSize(int size);
    int SetSharpness(unsigned sharpness);
    int SetDarkness(unsigned darkness);
    int SetPosition(int x, int y);
    // 0x00RRGGBB.
    int SetShadowColor(unsigned long color);
    // Corners are set only when none is negative.
    void SetShadowImage(const wchar_t* fileName, CRect corners);
    void SetShadowImage(unsigned resourceId, CRect corners);

    // Image cache; entries live until DestroyData. A frame count below 1 is stored as 1.
    ImgResInfo* AddImgResInfo(const wchar_t* name, int frames);
    ImgResInfo* AddImgResInfo(UINT resId, CString type, int frames, int fromApp);
    void ClearImgResInfo();

    // Font registry; families belong to the registry.
    int AddGDITempFont(UINT resId);
    Gdiplus::FontFamily* AddTempFont(const wchar_t* name, const wchar_t* path);
    Gdiplus::FontFamily* AddTempFont(const wchar_t* name, UINT resId);
    Gdiplus::FontFamily* FindTempFont(const wchar_t* name);
    void ClearTempFont();

    // Painting: the whole window is drawn off screen, then copied (or handed
    // to the system with per-pixel alpha when layered).
    int OnPaint();
    // 1 when the image loaded; otherwise no background image remains.
    int LoadBKImage(CString name);
    int LoadBKImage(UINT resId, CString type);
    void SetBackMode(enumBackMode mode, int param);
    void DrawBackImage(Gdiplus::Graphics& graphics, CRect rect);
    void DrawControl(HDC& dc, CRect rect);

    // The message and progress box over the window's content.
    void SetMessage(CString text, CRect rect, MsgLevel level);
    // An empty rect puts the box on the bottom strip of the client area.
    void SetProgress(int percent, CString text, CRect rect);

    // The caret of the text-editing control that has the focus; drawn white.
    int CreateCaret(HBITMAP bitmap, int width, int height);
    // 0 when the system refuses the position.
    int SetCaretPos(MControl* owner, int x, int y);
    int ShowCaret(int show);
    MControl* GetCurrentCaretObject() const;
    int DrawCaret(HDC dc, const CRect& rect);

    // Window-timer ids that the manager keeps for itself.
    static constexpr UINT kMessageHoldTimer = 66;
    static constexpr UINT kOverlayFadeTimer = 88;
    static constexpr UINT kProgressTimer = 99;
    static constexpr UINT kCaretTimer = 6553;

private:
    // Counts the handlers that are running: a control removed meanwhile is
    // only deleted when the outermost one returns.
    class DispatchScope {
    public:
        explicit DispatchScope(PaintManager& manager);
        DispatchScope(const DispatchScope&) = delete;
        DispatchScope& operator=(const DispatchScope&) = delete;
        ~DispatchScope();

    private:
        PaintManager& m_manager;
    };

    // Offers something to every entry of a list in order until one takes it;
    // an entry that leaves the list on the way is not visited any more.
    template <class Offer> bool OfferToControls(Offer offer);
    // Releases the capture, if any, and forgets the press it belonged to.
    void EndPress();
    void ApplyMinMaxInfo(MINMAXINFO* info) const;
    void RunControlTicks();
    void ReleaseOverHover(int (MControl::*handler)(UINT, CPoint), UINT flags, CPoint point);
    // The drawing of a control, cut to rect, as a 32-bit DIB section.
    HBITMAP GenerateBitmap(MControl* control, const CRect& rect, COLORREF background);
    // Runs the OLE drag that a press on a drag-enabled control armed.
    void StartOleDrag();
    Gdiplus::FontFamily* AddFontFamily(const wchar_t* name,
                                       std::unique_ptr<Gdiplus::PrivateFontCollection> collection);
    // The frame's pixels, drawing and overlays; the caller owns the surface.
    void RenderFrame(HDC memDc, unsigned char* bits, CSize size, const CRect& update);
    void DrawReadOut(Gdiplus::Graphics& graphics, int clientWidth);
    void DrawMessageBox(Gdiplus::Graphics& graphics);
    // The manager's own timers; false for any other id.
    bool OnPaintTimer(UINT id);
    void InvalidateCaret();

    MWindow* m_owner;
    int m_inited;
    HWND m_hwnd;
    // Taken by Init, released once by DestroyData.
    std::optional<WindowDC> m_paint_dc;
    COLORREF m_back_color;
    COLORREF m_border_color;
    CRect m_caption_rect;
    CSize m_max_size;
    CSize m_min_size;
    CPoint m_drag_start;
    int m_drag_pending;
    UniqueBitmap m_drag_bitmap;
    int m_layered;
    MShadow m_shadow;
    int m_draw_info;
    UINT m_mtimer_id;
    UINT m_last_timer_id;
    int m_tracking;
    int m_lbutton_down;
    int m_captured;
    // The control whose press took the capture; not owned.
    MControl* m_capture_control;
    int m_wnd_drag;
    UINT m_scroll_vid;
    UINT m_scroll_hid;
    COLORREF m_default_enabled_color;
    MControl* m_hover_control;
    MControl* m_focus_control;
    int m_tooltip_ctrl_id;
    HWND m_tooltip_wnd;
    std::unique_ptr<MAirBladder> m_bubble;
    int m_bubble_key;
    std::vector<MControl*> m_areas;
    std::vector<MControl*> m_controls;
    std::vector<MControl*> m_mtimer_controls;
    CriticalSection m_areas_lock;
    CriticalSection m_controls_lock;
    CriticalSection m_mtimer_lock;
    std::map<CString, std::unique_ptr<ImgResInfo>> m_images_by_name;
    std::map<UINT, std::unique_ptr<ImgResInfo>> m_images_by_app_id;
    std::map<UINT, std::unique_ptr<ImgResInfo>> m_images_by_lib_id;
    CriticalSection m_images_lock;
    std::vector<std::unique_ptr<ControlTimer>> m_timers;
    CriticalSection m_timers_lock;
    std::map<CString, std::unique_ptr<Gdiplus::FontFamily>> m_fonts;
    std::vector<UniqueFontResource> m_mem_fonts;
    // The collections that the file and resource families come from: a family
    // is only usable while its collection lives.
    std::vector<std::unique_ptr<Gdiplus::PrivateFontCollection>> m_font_collections;
    CriticalSection m_fonts_lock;
    // Set while a multimedia tick waits in the window's queue.
    std::atomic<bool> m_tick_pending;
    int m_dispatch_depth;
    // Removed while a handler ran; deleted when the outermost one returns.
    std::vector<MControl*> m_doomed;
    // The caches that DestroyData could not free while a handler ran.
    int m_caches_doomed;
    std::unique_ptr<Gdiplus::Image> m_bk_image;
    CSize m_bk_size;
    CString m_msg_text;
    MsgLevel m_msg_level;
    int m_msg_alpha;
    int m_progress;
    int m_progress_target;
    CString m_msg_font;
    CRect m_msg_rect;
    enumBackMode m_back_mode;
    int m_back_mode_param;
    CRect m_caret_rect;
    int m_caret_on;
    int m_caret_shown;
    // The control that owns the caret; not owned.
    MControl* m_caret_object;
};

} // namespace Veneer
