#pragma once

#include <veneer/CRect.h>
#include <veneer/CString.h>
#include <veneer/Handles.h>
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
class VENEER_API PaintManager : public RKTimer {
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

    // Messages that the hosting core handles: the timers and the end of the window.
    LRESULT OnWindowMessage(UINT message, WPARAM wParam, LPARAM lParam);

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

    // Tooltips.
    void SetTooltip(const wchar_t* text, CRect rect);
    void ClearTooltip();
    void SetTooltipCtrlID(int id);
    int GetTooltipCtrlID() const;

    // Image cache; entries live until DestroyData. A frame count below 1 gives null.
    ImgResInfo* AddImgResInfo(const wchar_t* name, int frames);
    ImgResInfo* AddImgResInfo(UINT resId, CString type, int frames, int fromApp);
    void ClearImgResInfo();

    // Font registry; families belong to the registry.
    int AddGDITempFont(UINT resId);
    Gdiplus::FontFamily* AddTempFont(const wchar_t* name, const wchar_t* path);
    Gdiplus::FontFamily* AddTempFont(const wchar_t* name, UINT resId);
    Gdiplus::FontFamily* FindTempFont(const wchar_t* name);
    void ClearTempFont();

    // Window-timer ids that the manager keeps for itself.
    static constexpr UINT kMessageHoldTimer = 66;
    static constexpr UINT kOverlayFadeTimer = 88;
    static constexpr UINT kProgressTimer = 99;
    static constexpr UINT kCaretTimer = 6553;

private:
    void RunControlTicks();
    Gdiplus::FontFamily* AddFontFamily(const wchar_t* name,
                                       std::unique_ptr<Gdiplus::PrivateFontCollection> collection);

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
    int m_layered;
    int m_draw_info;
    UINT m_mtimer_id;
    UINT m_last_timer_id;
    int m_captured;
    int m_wnd_drag;
    UINT m_scroll_vid;
    UINT m_scroll_hid;
    COLORREF m_default_enabled_color;
    MControl* m_hover_control;
    MControl* m_focus_control;
    int m_tooltip_ctrl_id;
    HWND m_tooltip_wnd;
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
};

} // namespace Veneer
