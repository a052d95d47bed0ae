/*
 * Routes a window's messages to the controls it owns and keeps the state they share: hover, focus,
 * press, capture, drag, tooltip, timers, and the image and font caches. OnWindowMessage first
 * offers each message to the controls, then dispatches mouse, key, timer and paint messages to
 * handlers that pick a target from the hover control or from a walk in list order. Each handler
 * runs inside a DispatchScope, so a control removed during it is unlinked at once but deleted only
 * when the outermost scope ends, together with caches cleared meanwhile. A multimedia timer thread
 * only posts a tick message, and the ticks run on the window thread. Init binds a window, and
 * DestroyData, run on WM_NCDESTROY, unbinds it and frees what the manager owns.
 */
#include <veneer/PaintManager.h>

#include <veneer/MControl.h>
#include <veneer/MRender.h>
#include <veneer/MWindow.h>
#include <veneer/Manager.h>

#include "Library.h"

#include <commctrl.h>

#include <algorithm>
#include <cstdlib>
#include <initializer_list>
#include <iterator>
#include <utility>

namespace Veneer {

namespace {

constexpr COLORREF kBackColor = 0x050505;
constexpr COLORREF kBorderColor = 0xFF30BD;
constexpr COLORREF kDefaultEnabledColor = 0x808080;
// (4096 + 1) mod 240 = 17 is the first control timer id.
constexpr UINT kFirstLastTimerId = 4096;
// Control timer ids are taken modulo this range, so every id handed out is below 240.
constexpr UINT kTimerIdRange = 240;
// The scroll bar image resources that Init installs as the defaults.
constexpr UINT kScrollVerticalImage = 102;
constexpr UINT kScrollHorizontalImage = 101;
// The font resource that Init registers with GDI from this library's module.
constexpr UINT kEmbeddedFont = 106;
constexpr wchar_t kFontResourceType[] = L"ttf";

// The one tool the tooltip window knows; every tooltip text goes through it.
constexpr UINT_PTR kToolId = 1313;
constexpr LPARAM kTooltipWidth = 256;
constexpr LPARAM kTooltipBackColor = 0xFFFFFF;
constexpr UINT kSimplifiedChineseCodePage = 936;

constexpr wchar_t kBubbleTitle[] = L"AirBladder Window";
// A visible, clipping pop-up; the bubble makes itself borderless on creation.
constexpr DWORD kBubbleStyle = 0x96000080;

// Milliseconds the pointer must rest before the system reports a hover.
constexpr DWORD kHoverTime = 400;
// A pointer that moved this far (in pixels, either direction) from the press
// drags; a smaller jitter is still a click.
constexpr int kDragThreshold = 2;
// A notification a child window sent us goes back to it under this offset.
constexpr UINT kReflectOffset = 0x2000;
constexpr int kWheelStep = WHEEL_DELTA;
// Modifier code of a key: Alt, Ctrl and Shift as the controls expect them.
constexpr UINT kAltCode = 0x12;
constexpr UINT kCtrlCode = 0x11;
constexpr UINT kShiftCode = 0x10;
// A move to this point tells a control that the pointer is over none of it.
const CPoint kNowhere(-1, -1);

// The multimedia tick crosses from the timer thread to the window thread as
// this message.
UINT TickMessage() {
    // Registered once, on first call; the same name yields the same id in every window, so the
    // posting thread and the window agree.
    static const UINT message = RegisterWindowMessageW(L"VeneerControlTick");
    return message;
}

// The manager's own timer ids; SetTimer never hands these out to controls.
bool IsManagerTimer(UINT id) {
    return id == PaintManager::kMessageHoldTimer || id == PaintManager::kOverlayFadeTimer ||
           id == PaintManager::kProgressTimer;
}

// A negative GetKeyState value means the key is down. The codes are ORed and overlap: Ctrl with
// Shift gives 0x11 | 0x10 = 0x11.
UINT ModifierCode() {
    UINT code = 0;
    if (GetKeyState(VK_MENU) < 0)
        code |= kAltCode;
    if (GetKeyState(VK_CONTROL) < 0)
        code |= kCtrlCode;
    if (GetKeyState(VK_SHIFT) < 0)
        code |= kShiftCode;
    return code;
}

CPoint PointOf(LPARAM lParam) {
    // Each coordinate is sign-extended through short, so a point left of or above the client area
    // stays negative: 0xFFFF becomes -1.
    return CPoint(static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam)));
}

// Visible, responsive, under the point and willing to take it.
bool TakesPoint(MControl* control, UINT flags, CPoint point) {
    return control->IsVisible() && control->GetRresponse() && control->PtInRect(point) &&
           control->OnCheckMouseResponse(flags, point);
}

bool NoneNegative(const CRect& rect) {
    return rect.left >= 0 && rect.top >= 0 && rect.right >= 0 && rect.bottom >= 0;
}

bool IsFocusable(MControl* control) {
    return control->IsVisible() && control->IsEnabled() && control->IsTabStop();
}

// An empty intersection, including rectangles that only touch at an edge, counts as no overlap.
bool Intersects(const CRect& a, const CRect& b) {
    RECT common;
    return IntersectRect(&common, &a, &b) != FALSE;
}

// One resource of the library's own module, or an empty span.
std::pair<void*, DWORD> LibraryResource(UINT resId, const wchar_t* type) {
    // Searched in the library's own module, not the application's. The data is not copied; it
    // lives in the loaded module, and each failing step yields {nullptr, 0}.
    const HRSRC resource = FindResourceW(g_hLibInstance, MAKEINTRESOURCEW(resId), type);
    if (!resource)
        return {nullptr, 0};
    const HGLOBAL loaded = LoadResource(g_hLibInstance, resource);
    void* data = loaded ? LockResource(loaded) : nullptr;
    return {data, data ? SizeofResource(g_hLibInstance, resource) : 0};
}

// The cached entry of key in images, loading it on first use; a failed load
// leaves nothing behind, so a later call tries again.
template <class Key, class Load>
ImgResInfo* CachedImage(std::map<Key, std::unique_ptr<ImgResInfo>>& images, const Key& key,
                        int frames, const CString& name, UINT resId, Load load) {
    // A hit returns the stored entry whatever frame count is asked now, so the frame count of the
    // first load stays.
    if (const auto found = images.find(key); found != images.end())
        return found->second.get();
    auto entry = std::make_unique<ImgResInfo>();
    entry->image.reset(load());
    if (!entry->image)
        return nullptr;
    // Fewer than one frame is read as a single frame: the width is divided by it.
    entry->frame_count = std::max(frames, 1);
    // A 300-pixel strip with 3 frames gives frames 100 pixels wide, and with 0 frames it is one
    // 300-pixel frame; the remainder is dropped, so 301 / 3 is also 100.
    entry->frame_width = static_cast<int>(entry->image->GetWidth()) / entry->frame_count;
    entry->height = static_cast<int>(entry->image->GetHeight());
    entry->name = name;
    entry->res_id = resId;
    return images.emplace(key, std::move(entry)).first->second.get();
}

} // namespace

// Starts unbound, with no window and not inited. Window dragging starts on, the message level at
// info and the background in stretch mode.
PaintManager::PaintManager()
    : m_owner(nullptr), m_inited(0), m_hwnd(nullptr), m_back_color(kBackColor),
      m_border_color(kBorderColor), m_max_size(0, 0), m_min_size(0, 0), m_drag_start(0, 0),
      m_drag_pending(0), m_layered(0), m_draw_info(0), m_mtimer_id(0),
      m_last_timer_id(kFirstLastTimerId), m_tracking(0), m_lbutton_down(0), m_captured(0),
      m_capture_control(nullptr), m_wnd_drag(1), m_scroll_vid(0), m_scroll_hid(0),
      m_default_enabled_color(kDefaultEnabledColor), m_hover_control(nullptr),
      m_focus_control(nullptr), m_tooltip_ctrl_id(0), m_tooltip_wnd(nullptr), m_bubble_key(0),
      m_tick_pending(false), m_dispatch_depth(0), m_caches_doomed(0), m_bk_size(0, 0),
      m_msg_level(MSG_LEVEL_INFO), m_msg_alpha(0), m_progress(0), m_progress_target(0),
      m_msg_font(L"Arial"), m_back_mode(BACK_MODE_STRETCH), m_back_mode_param(4), m_caret_on(0),
      m_caret_shown(0), m_caret_object(nullptr) {}

PaintManager::~PaintManager() {
    // The bubble's window normally went with the dialog's; an object never
    // takes its window with it.
    if (m_bubble) {
        m_bubble->DestroyWindow();
        m_bubble.reset();
    }
    // Runs even if WM_NCDESTROY already called DestroyData.
    DestroyData();
    // Only a manager destroyed by one of its own handlers still holds some.
    for (MControl* control : std::exchange(m_doomed, {}))
        delete control;
}

// Counts nested handlers; while the count is above zero, removed controls and cleared caches wait
// instead of being freed.
PaintManager::DispatchScope::DispatchScope(PaintManager& manager) : m_manager(manager) {
    ++m_manager.m_dispatch_depth;
}

PaintManager::DispatchScope::~DispatchScope() {
    // Only the outermost scope frees anything; inner scopes just step the count down.
    if (--m_manager.m_dispatch_depth > 0)
        return;
    // Deleting may run control code that removes more; keep going until calm.
    ++m_manager.m_dispatch_depth;
    while (!m_manager.m_doomed.empty()) {
        for (MControl* control : std::exchange(m_manager.m_doomed, {}))
            delete control;
    }
    // Set by DestroyData when it ran during a handler.
    if (std::exchange(m_manager.m_caches_doomed, 0)) {
        m_manager.ClearImgResInfo();
        m_manager.ClearTempFont();
    }
    --m_manager.m_dispatch_depth;
}

// Offers to each control in list order until one accepts. The walk goes over a copy, so an offer
// may add or remove controls, and the lock is held for the whole walk, each offer included.
template <class Offer> bool PaintManager::OfferToControls(Offer offer) {
    ScopedLock lock(m_controls_lock);
    const std::vector<MControl*> snapshot = m_controls;
    for (MControl* control : snapshot) {
        // Skips a control that an earlier offer removed; a control added during the walk is not
        // offered this time.
        if (std::find(m_controls.begin(), m_controls.end(), control) == m_controls.end())
            continue;
        if (offer(control))
            return true;
    }
    return false;
}

// Rejects a missing or destroyed window. Rebinding the same window keeps its paint DC, while a new
// window gets a fresh one. Each call resets the scroll images to the library defaults and
// registers the embedded font again.
void PaintManager::Init(HWND hwnd, MWindow* owner) {
    if (!hwnd || !IsWindow(hwnd))
        return;
    if (hwnd != m_hwnd) {
        // Atomic because OnMTimer reads m_hwnd on the timer thread.
        std::atomic_ref(m_hwnd).store(hwnd);
        m_paint_dc.emplace(hwnd);
    }
    m_owner = owner;
    InitDragDrop();
    m_inited = 1;
    m_scroll_vid = kScrollVerticalImage;
    m_scroll_hid = kScrollHorizontalImage;
    AddGDITempFont(kEmbeddedFont);
}

// Also frees controls added before Init: whatever the manager owns goes.
void PaintManager::DestroyData() {
    // First, so that no tick reaches what is taken apart below.
    RKTimer::KillTimer();
    // With the id zeroed, a tick already queued or posted late finds no timer and stops.
    std::atomic_ref(m_mtimer_id).store(0);
    // Timer entries go before the controls, so ForgetControl's KillTimer finds none left; areas go
    // before controls.
    ClearTimers();
    ClearAreaControls();
    ClearControls();
    {
        ScopedLock lock(m_mtimer_lock);
        m_mtimer_controls.clear();
    }
    // A handler that is still running may hold images or fonts of the caches.
    if (m_dispatch_depth > 0) {
        m_caches_doomed = 1;
    } else {
        ClearImgResInfo();
        ClearTempFont();
    }
    // The tooltip window is owned by the dialog's window and goes with it; a
    // handle kept past that could name somebody else's window.
    if (m_tooltip_wnd && IsWindow(m_tooltip_wnd))
        DestroyWindow(m_tooltip_wnd);
    m_tooltip_wnd = nullptr;
    m_tooltip_ctrl_id = 0;
    // GDI+ may end after the window does.
    m_bk_image.reset();
    m_bk_size = CSize(0, 0);
    m_caret_object = nullptr;
    m_shadow.ReleaseImages();
    if (m_bubble)
        m_bubble->ReleaseImages();
    // OLE holds references to us while the window is registered as a drop target.
    Revoke();
    m_paint_dc.reset();
    std::atomic_ref(m_hwnd).store(nullptr);
    // Resets the press, capture and tracking state, so a later Init starts with no press held.
    m_captured = 0;
    m_capture_control = nullptr;
    m_lbutton_down = 0;
    m_tracking = 0;
    m_drag_pending = 0;
    m_inited = 0;
}

void PaintManager::OnDestroyMessage(HWND hwnd) {
    // Messages about any other window are ignored.
    if (hwnd && hwnd == m_hwnd)
        DestroyData();
}

HWND PaintManager::GetPaintWnd() const {
    return m_hwnd;
}

HDC PaintManager::GetPaintDC() const {
    // Null while no window is bound.
    return m_paint_dc ? m_paint_dc->Get() : nullptr;
}

HWND PaintManager::GetToolTipWnd() const {
    return m_hwnd;
}

MWindow* PaintManager::GetMDialog() const {
    return m_owner;
}

void PaintManager::GetClientRect(CRect& rect) const {
    // Yields an empty rectangle while no live window is bound; GetWindowRect does the same.
    rect = CRect();
    if (m_hwnd && IsWindow(m_hwnd))
        ::GetClientRect(m_hwnd, &rect);
}

void PaintManager::GetWindowRect(CRect& rect) const {
    rect = CRect();
    if (m_hwnd && IsWindow(m_hwnd))
        ::GetWindowRect(m_hwnd, &rect);
}

void PaintManager::GetClientSize(int& cx, int& cy) const {
    CRect client;
    GetClientRect(client);
    cx = client.Width();
    cy = client.Height();
}

// The flag is set before the system is asked. The return value is the window that held capture
// before, or null.
HWND PaintManager::SetCapture() {
    if (!m_hwnd || !IsWindow(m_hwnd))
        return nullptr;
    m_captured = 1;
    return ::SetCapture(m_hwnd);
}

// The manager's flags are always cleared, but the system capture is released only if this window
// holds it, so another window's capture is left alone.
void PaintManager::ReleaseCapture() {
    m_captured = 0;
    m_capture_control = nullptr;
    if (m_hwnd && GetCapture() == m_hwnd)
        ::ReleaseCapture();
}

int PaintManager::IsCaptured() const {
    return m_captured;
}

LRESULT PaintManager::SendMessageW(UINT message, WPARAM wParam, LPARAM lParam) {
    // Returns 0 without sending when no live window is bound, which a caller cannot tell from a
    // handler that answered 0.
    if (!m_hwnd || !IsWindow(m_hwnd))
        return 0;
    return ::SendMessageW(m_hwnd, message, wParam, lParam);
}

// Posted, not sent: a caller on another thread must not wait for the window.
LRESULT PaintManager::PostMessageW(UINT message, WPARAM wParam, LPARAM lParam) {
    if (!m_hwnd || !IsWindow(m_hwnd))
        return 0;
    return ::PostMessageW(m_hwnd, message, wParam, lParam);
}

// Invalidates without erasing the background.
void PaintManager::Invalidate() {
    if (m_hwnd && IsWindow(m_hwnd))
        ::InvalidateRect(m_hwnd, nullptr, FALSE);
}

// A layered window is always pushed whole, so it is always repainted whole.
void PaintManager::InvalidateRect(CRect rect, int erase) {
    if (!m_hwnd || !IsWindow(m_hwnd))
        return;
    if (m_layered)
        ::InvalidateRect(m_hwnd, nullptr, TRUE);
    else
        ::InvalidateRect(m_hwnd, &rect, erase ? TRUE : FALSE);
}

void PaintManager::SetLayeredWindow(int layered) {
    m_layered = layered;
}

int PaintManager::IsLayered() const {
    return m_layered;
}

void PaintManager::EnableWndDrag(int enable) {
    m_wnd_drag = enable;
}

void PaintManager::EnableDrawInfo(int enable) {
    m_draw_info = enable;
}

void PaintManager::SetBackColor(COLORREF back, COLORREF border) {
    m_back_color = back;
    m_border_color = border;
}

void PaintManager::SetCaptionRect(CRect rect) {
    m_caption_rect = rect;
}

CRect PaintManager::GetCaptionRect() const {
    return m_caption_rect;
}

void PaintManager::SetWindowMaxSize(int cx, int cy) {
    m_max_size = CSize(cx, cy);
}

void PaintManager::SetWindowMixSize(int cx, int cy) {
    m_min_size = CSize(cx, cy);
}

CSize PaintManager::GetWindowMinSize() const {
    return m_min_size;
}

CSize PaintManager::GetWindowManSize() const {
    return m_min_size;
}

void PaintManager::SetScrollResID(UINT vertical, UINT horizontal) {
    m_scroll_vid = vertical;
    m_scroll_hid = horizontal;
}

UINT PaintManager::GetScrollVID() const {
    return m_scroll_vid;
}

UINT PaintManager::GetScrollHID() const {
    return m_scroll_hid;
}

void PaintManager::SetDefaultEnabledColor(COLORREF color) {
    m_default_enabled_color = color;
}

COLORREF PaintManager::GetDefaultEnabledColor() const {
    return m_default_enabled_color;
}

// The control is tied to this manager before it joins the list. From then on the manager owns it
// and deletes it in ClearAreaControls or DestroyData.
void PaintManager::AddArea(MControl* control) {
    if (!control)
        return;
    control->SetManager(this);
    ScopedLock lock(m_areas_lock);
    m_areas.push_back(control);
}

// List order matters: messages are offered in it, and OnControlUpdate treats later controls as
// lying above earlier ones.
void PaintManager::AddControl(MControl* control) {
    if (!control)
        return;
    control->SetManager(this);
    ScopedLock lock(m_controls_lock);
    m_controls.push_back(control);
}

// The list is handed out without taking its lock.
std::vector<MControl*>* PaintManager::GetControls() {
    return &m_controls;
}

// Top-level controls are searched first, then areas. Each entry is checked itself and then through
// its own GetControl, so the first match in that depth-first order wins; no lock is taken.
MControl* PaintManager::GetControl(UINT id) {
    for (const std::vector<MControl*>* list : {&m_controls, &m_areas}) {
        for (MControl* control : *list) {
            if (control->GetControlID() == id)
                return control;
            if (MControl* found = control->GetControl(id))
                return found;
        }
    }
    return nullptr;
}

// A control that is not in the list, such as an area, is left untouched.
void PaintManager::RemoveControl(MControl* control) {
    ScopedLock lock(m_controls_lock);
    const auto entry = std::find(m_controls.begin(), m_controls.end(), control);
    if (entry == m_controls.end())
        return;
    // Out of the list and out of every reference before its destructor runs,
    // so nothing meets it half destroyed.
    m_controls.erase(entry);
    ForgetControl(control);
    DeleteControlLater(control);
}

// The list is swapped out under the lock, so anything ForgetControl sets off sees an empty list.
void PaintManager::ClearControls() {
    ScopedLock lock(m_controls_lock);
    for (MControl* control : std::exchange(m_controls, {})) {
        ForgetControl(control);
        DeleteControlLater(control);
    }
}

void PaintManager::ClearAreaControls() {
    ScopedLock lock(m_areas_lock);
    for (MControl* control : std::exchange(m_areas, {})) {
        ForgetControl(control);
        DeleteControlLater(control);
    }
}

// Areas go first, then controls.
void PaintManager::ClearAllControls() {
    ClearAreaControls();
    ClearControls();
}

MControl* PaintManager::GetHoverControl() const {
    return m_hover_control;
}

MControl* PaintManager::GetFocusControl() const {
    return m_focus_control;
}

// Setting the same control again does nothing. The old control loses focus before the new one
// gains it, and null just clears the focus.
void PaintManager::SetFocusControl(MControl* control) {
    if (control == m_focus_control)
        return;
    if (m_focus_control)
        m_focus_control->SetControlFocus(0);
    if (control)
        control->SetControlFocus(1);
    m_focus_control = control;
}

// After the focus control, the next focusable one; otherwise wrap to the first.
// The wrapping walk also gives a window without a hover control its first control.
MControl* PaintManager::GetNextFocusableControl() {
    ScopedLock lock(m_controls_lock);
    bool passed = false;
    for (MControl* control : m_controls) {
        if (passed && IsFocusable(control))
            return control;
        if (control == m_focus_control)
            passed = true;
    }
    // A focus control that is not in the list leaves nothing to move to.
    if (!passed && m_focus_control)
        return nullptr;
    // Controls A, B and C with A and C focusable and the focus on C give A here; with the focus on
    // C and only C focusable, C itself comes back.
    for (MControl* control : m_controls) {
        if (!m_hover_control)
            m_hover_control = control;
        if (IsFocusable(control))
            return control;
    }
    return nullptr;
}

// Mirrors GetNextFocusableControl, walking the list from its end.
MControl* PaintManager::GetPrevFocusableControl() {
    ScopedLock lock(m_controls_lock);
    bool passed = false;
    for (auto control = m_controls.rbegin(); control != m_controls.rend(); ++control) {
        if (passed && IsFocusable(*control))
            return *control;
        if (*control == m_focus_control)
            passed = true;
    }
    if (!passed && m_focus_control)
        return nullptr;
    for (auto control = m_controls.rbegin(); control != m_controls.rend(); ++control) {
        if (!m_hover_control)
            m_hover_control = *control;
        if (IsFocusable(*control))
            return *control;
    }
    return nullptr;
}

// Collects the control and all its descendants breadth first, skipping null children. It then
// clears every manager reference to any of them: press and capture, hover, focus, caret, tooltip,
// window timers and ticks. Nothing is deleted here.
void PaintManager::ForgetControl(MControl* control) {
    if (!control)
        return;
    std::vector<MControl*> subtree{control};
    // Walks by index because the vector grows during the walk, and a push would invalidate an
    // iterator.
    for (std::size_t i = 0; i < subtree.size(); ++i) {
        if (const std::vector<MControl*>* children = subtree[i]->GetControls())
            std::copy_if(children->begin(), children->end(), std::back_inserter(subtree),
                         [](MControl* child) { return child != nullptr; });
    }
    for (MControl* node : subtree) {
        // A press that belonged to it ends here: capture and drag go with it.
        if (node == m_capture_control || (node == m_hover_control && m_lbutton_down)) {
            EndPress();
            m_drag_pending = 0;
        }
        if (m_hover_control == node)
            m_hover_control = nullptr;
        if (m_focus_control == node)
            m_focus_control = nullptr;
        if (m_caret_object == node)
            m_caret_object = nullptr;
        // An owner id of 0 means no owner, so a control with id 0 never clears the tooltip.
        if (m_tooltip_ctrl_id != 0 && static_cast<UINT>(m_tooltip_ctrl_id) == node->GetControlID())
            ClearTooltip();
        // Drops every timer entry of the node, killed or not, which frees their ids.
        KillTimer(node);
        ScopedLock lock(m_mtimer_lock);
        std::erase(m_mtimer_controls, node);
    }
}

// Inside a handler the control may still be on the call stack, so it waits for the outermost
// DispatchScope; outside any handler it is deleted at once.
void PaintManager::DeleteControlLater(MControl* control) {
    if (!control)
        return;
    if (m_dispatch_depth > 0)
        m_doomed.push_back(control);
    else
        delete control;
}

LRESULT PaintManager::OnWindowMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    // One scope covers the whole message, so nothing removed by any handler it reaches is deleted
    // before it returns.
    DispatchScope scope(*this);
    // Tick messages bypass the controls entirely.
    if (message == TickMessage()) {
        // Cleared first: a tick that comes while the controls run is posted anew.
        m_tick_pending = false;
        RunControlTicks();
        return 1;
    }
    // A control that takes the message leaves it to the dialog's previous procedure.
    if (OfferToControls([&](MControl* control) {
            return control->OnWindowMessage(message, wParam, lParam) != 0;
        }))
        return 0;
    switch (message) {
    // Create, destroy, size, char and hover are answered with 1 and go no further.
    case WM_CREATE:
    case WM_DESTROY:
    case WM_SIZE:
    case WM_CHAR:
    case WM_MOUSEHOVER:
        return 1;
    case WM_GETMINMAXINFO:
        ApplyMinMaxInfo(reinterpret_cast<MINMAXINFO*>(lParam));
        return 1;
    case WM_NCDESTROY:
        // WM_NCDESTROY is the last message the window gets, so everything bound to it is torn down
        // here.
        DestroyData();
        return 1;
    case WM_NCACTIVATE:
        return OnNcActivate(static_cast<int>(wParam));
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
        return OnKeyDown(static_cast<UINT>(wParam), lParam);
    case WM_KEYUP:
    case WM_SYSKEYUP:
        return OnKeyUp(static_cast<UINT>(wParam), lParam);
    case WM_COMMAND:
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORSTATIC:
        // The child window that sent it handles it itself.
        if (!lParam)
            return 0;
        // Reflected to the child at message + 0x2000. A menu or accelerator WM_COMMAND has lParam
        // 0 and is not reflected.
        return ::SendMessageW(reinterpret_cast<HWND>(lParam), message + kReflectOffset, wParam,
                              lParam);
    case WM_PAINT:
        return OnPaint();
    case WM_TIMER:
        OnTimer(static_cast<UINT>(wParam));
        return 0;
    case WM_MOUSEMOVE:
        return OnMouseMove(static_cast<UINT>(wParam), PointOf(lParam));
    case WM_LBUTTONDOWN:
        return OnLButtonDown(static_cast<UINT>(wParam), PointOf(lParam));
    case WM_LBUTTONUP:
        return OnLButtonUp(static_cast<UINT>(wParam), PointOf(lParam));
    case WM_LBUTTONDBLCLK:
        return OnLButtonDblClk(static_cast<UINT>(wParam), PointOf(lParam));
    case WM_RBUTTONDOWN:
        return OnRButtonDown(static_cast<UINT>(wParam), PointOf(lParam));
    case WM_RBUTTONUP:
        return OnRButtonUp(static_cast<UINT>(wParam), PointOf(lParam));
    case WM_RBUTTONDBLCLK:
        return OnRButtonDblClk(static_cast<UINT>(wParam), PointOf(lParam));
    case WM_MOUSEWHEEL:
        // The signed high word of wParam is the delta. The point arrives in screen coordinates,
        // and OnMouseWheel converts it.
        return OnMouseWheel(LOWORD(wParam), static_cast<short>(HIWORD(wParam)), PointOf(lParam));
    case WM_MOUSELEAVE:
        return OnMouseLeave(static_cast<UINT>(wParam), lParam);
    default:
        return 0;
    }
}

// Tab and Shift+Tab move the focus among tab stops, while Tab with Ctrl or Alt is left alone. The
// key is consumed only when the focus really changes. Mouse messages are relayed to the tooltip so
// that it can time its showing.
int PaintManager::PreTranslateMessage(MSG* message) {
    if (!message)
        return 0;
    DispatchScope scope(*this);
    if ((message->message == WM_KEYDOWN || message->message == WM_SYSKEYDOWN) &&
        message->wParam == VK_TAB) {
        const UINT code = ModifierCode();
        if (code == 0 || code == kShiftCode) {
            MControl* next = code == 0 ? GetNextFocusableControl() : GetPrevFocusableControl();
            // With one focusable control already holding the focus, the walk returns it again and
            // Tab passes on.
            if (next != m_focus_control) {
                SetFocusControl(next);
                return 1;
            }
        }
    }
    switch (message->message) {
    case WM_MOUSEMOVE:
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
    case WM_RBUTTONDOWN:
    case WM_RBUTTONUP:
    case WM_MBUTTONDOWN:
    case WM_MBUTTONUP:
    case WM_MOUSEWHEEL:
        if (m_tooltip_wnd && IsWindow(m_tooltip_wnd))
            ::SendMessageW(m_tooltip_wnd, TTM_RELAYEVENT, 0, reinterpret_cast<LPARAM>(message));
        break;
    default:
        break;
    }
    return 0;
}

int PaintManager::OnMouseMove(UINT flags, CPoint point) {
    DispatchScope scope(*this);
    // Asks the system for one hover notice and one leave notice. WM_MOUSELEAVE and deactivation
    // clear the flag, so the next move arms tracking again.
    if (!m_tracking && m_hwnd && IsWindow(m_hwnd)) {
        TRACKMOUSEEVENT track{sizeof(track), TME_HOVER | TME_LEAVE, m_hwnd, kHoverTime};
        m_tracking = ::TrackMouseEvent(&track) ? 1 : 0;
    }
    // The press point stays the reference, so a slow drag still starts.
    if (m_drag_pending && (flags & MK_LBUTTON) &&
        (std::abs(point.x - m_drag_start.x) > kDragThreshold ||
         std::abs(point.y - m_drag_start.y) > kDragThreshold)) {
        // After a press at (10, 10), a move to (12, 11) is still a click, while (13, 10) starts
        // the drag because 3 > 2. That move reaches no control.
        StartOleDrag();
        return 1;
    }
    // The hover control keeps every move while the point stays inside it and it still responds.
    // Leaving it drops the tooltip and falls through to a new search.
    if (MControl* hover = m_hover_control) {
        if (hover->PtInRect(point) && hover->OnCheckMouseResponse(flags, point) && m_tracking) {
            hover->OnMouseMove(flags, point);
            return 1;
        }
        ClearTooltip();
    }
    // The pressed control keeps the hover until the release.
    if (m_lbutton_down)
        return 1;
    // If tracking could not be armed, no control becomes the hover.
    if (!m_tracking) {
        m_hover_control = nullptr;
        return 1;
    }
    // Every control sees the move, inside or not, so each can drop its own hover look. The last
    // one in list order that responds under the point becomes the hover.
    MControl* hover = nullptr;
    OfferToControls([&](MControl* control) {
        control->OnMouseMove(flags, point);
        if (control->PtInRect(point) && control->GetRresponse())
            hover = control;
        return false;
    });
    // One that left the list during the walk is no hover control.
    ScopedLock lock(m_controls_lock);
    m_hover_control = std::find(m_controls.begin(), m_controls.end(), hover) != m_controls.end()
                          ? hover
                          : nullptr;
    return 1;
}

// Tracking must be armed again after this. Unless a press is held, the hover control is told the
// pointer is nowhere and the hover is cleared.
int PaintManager::OnMouseLeave(UINT, LPARAM) {
    DispatchScope scope(*this);
    ClearTooltip();
    m_tracking = 0;
    if (m_lbutton_down)
        return 1;
    // A move to nowhere lets the control drop its hover look.
    if (MControl* hover = m_hover_control)
        hover->OnMouseMove(0, kNowhere);
    m_hover_control = nullptr;
    return 1;
}

// A press away from the focus control drops the focus first. A press that the hover control takes
// then arms a possible drag, focuses that control and passes the press on.
int PaintManager::OnLButtonDown(UINT flags, CPoint point) {
    DispatchScope scope(*this);
    if (m_focus_control && m_focus_control != m_hover_control) {
        m_focus_control->SetControlFocus(0);
        m_focus_control = nullptr;
    }
    if (MControl* hover = m_hover_control; hover && TakesPoint(hover, flags, point)) {
        if (hover->IsDragDrop() && hover->IsEnabled()) {
            m_drag_pending = 1;
            m_drag_start = point;
            // The drag image is taken now, at the press, not when the drag starts.
            m_drag_bitmap.Reset(hover->GetControlDropBitmap());
        }
        m_lbutton_down = 1;
        SetFocusControl(hover);
        const int answer = hover->OnLButtonDown(flags, point);
        // Capture goes to whichever control is the hover after its handler ran, if it still
        // responds at the point; this returns 1 before the window drag is considered.
        if (!m_captured && m_hover_control && m_hover_control->OnCheckMouseResponse(flags, point)) {
            MControl* const pressed = m_hover_control;
            SetCapture();
            if (m_captured)
                m_capture_control = pressed;
            return 1;
        }
        // Otherwise the control's answer decides: nonzero ends here, and zero lets the window move
        // below run.
        if (answer)
            return 1;
    }
    if (!m_wnd_drag)
        return 1;
    // A press that no control claims moves the window: the system runs the move.
    ReleaseCapture();
    SendMessageW(WM_NCLBUTTONDOWN, HTCAPTION, MAKELPARAM(point.x, point.y));
    return 1;
}

// A release or double click goes to the hover control, which stays the hover
// only while the point is still inside the rectangle it had before the call.
void PaintManager::ReleaseOverHover(int (MControl::*handler)(UINT, CPoint), UINT flags,
                                    CPoint point) {
    MControl* hover = m_hover_control;
    if (!hover)
        return;
    // A hover control that is invisible or no longer responds gets no call and loses the hover.
    if (hover->IsVisible() && hover->GetRresponse()) {
        const CRect area = hover->GetRect();
        (hover->*handler)(flags, point);
        if (area.PtInRect(point))
            return;
    }
    m_hover_control = nullptr;
}

int PaintManager::OnLButtonUp(UINT flags, CPoint point) {
    DispatchScope scope(*this);
    // Capture, the press flag and the pending drag all end before the control hears the release,
    // so its handler sees no press held.
    if (m_captured)
        ReleaseCapture();
    m_lbutton_down = 0;
    // A press that did not become a drag is over.
    m_drag_pending = 0;
    ReleaseOverHover(&MControl::OnLButtonUp, flags, point);
    return 1;
}

int PaintManager::OnLButtonDblClk(UINT flags, CPoint point) {
    DispatchScope scope(*this);
    ReleaseOverHover(&MControl::OnLButtonDblClk, flags, point);
    return 1;
}

// Works like the left press but arms no drag, and capture is taken whatever the control returns.
int PaintManager::OnRButtonDown(UINT flags, CPoint point) {
    DispatchScope scope(*this);
    if (m_focus_control && m_focus_control != m_hover_control) {
        m_focus_control->SetControlFocus(0);
        m_focus_control = nullptr;
    }
    if (MControl* hover = m_hover_control; hover && TakesPoint(hover, flags, point)) {
        SetFocusControl(hover);
        hover->OnRButtonDown(flags, point);
        if (!m_captured && m_hover_control && m_hover_control->OnCheckMouseResponse(flags, point)) {
            MControl* const pressed = m_hover_control;
            SetCapture();
            if (m_captured)
                m_capture_control = pressed;
        }
    }
    return 1;
}

int PaintManager::OnRButtonUp(UINT flags, CPoint point) {
    DispatchScope scope(*this);
    if (m_captured)
        ReleaseCapture();
    ReleaseOverHover(&MControl::OnRButtonUp, flags, point);
    return 1;
}

int PaintManager::OnRButtonDblClk(UINT flags, CPoint point) {
    DispatchScope scope(*this);
    ReleaseOverHover(&MControl::OnRButtonDblClk, flags, point);
    return 1;
}

// Each whole notch is one step; direction 1 is towards the user.
int PaintManager::OnMouseWheel(UINT, short delta, CPoint screenPoint) {
    DispatchScope scope(*this);
    POINT client = screenPoint;
    if (m_hwnd && IsWindow(m_hwnd))
        ::ScreenToClient(m_hwnd, &client);
    const CPoint point(client.x, client.y);
    // Integer division drops partial notches: -240 is two steps towards the user, 120 is one step
    // away, and 60 is none, which returns 0.
    const int steps = delta / kWheelStep;
    const UINT direction = steps <= 0 ? 1 : 0;
    bool handled = false;
    for (int step = 0; step < std::abs(steps); ++step) {
        // Each step goes to the hover control first; if it declines, the step is offered to the
        // controls in order until one takes it.
        if (m_hover_control && m_hover_control->OnScroll(1, direction, point)) {
            handled = true;
            continue;
        }
        if (OfferToControls(
                [&](MControl* control) { return control->OnScroll(1, direction, point) != 0; }))
            handled = true;
    }
    return handled ? 1 : 0;
}

// The key goes to the hover control, not the focus control, and then to the list in order. The
// repeat count passed is 1, and the key counts as handled either way.
int PaintManager::OnKeyDown(UINT vk, LPARAM) {
    DispatchScope scope(*this);
    const UINT code = ModifierCode();
    if (m_hover_control && m_hover_control->OnKeyDown(vk, 1, code))
        return 1;
    OfferToControls([&](MControl* control) { return control->OnKeyDown(vk, 1, code) != 0; });
    return 1;
}

int PaintManager::OnKeyUp(UINT, LPARAM) {
    return 0;
}

// Losing the activation ends whatever the mouse was doing: a held press is
// released at nowhere, a hover look is dropped.
int PaintManager::OnNcActivate(int active) {
    DispatchScope scope(*this);
    if (!active) {
        m_tracking = 0;
        ReleaseCapture();
        // The hover is cleared before the control is called, so anything it calls back finds no
        // hover.
        MControl* hover = std::exchange(m_hover_control, nullptr);
        if (std::exchange(m_lbutton_down, 0)) {
            if (hover)
                hover->OnLButtonUp(0, kNowhere);
        } else if (hover) {
            hover->OnMouseMove(0, kNowhere);
        }
    }
    // Repaints the client area without erasing, or, when layered, the whole window with erasing.
    if (m_hwnd && IsWindow(m_hwnd)) {
        CRect client;
        GetClientRect(client);
        if (m_layered)
            ::InvalidateRect(m_hwnd, nullptr, TRUE);
        else
            ::InvalidateRect(m_hwnd, &client, FALSE);
    }
    return 1;
}

int PaintManager::OnCreate(CREATESTRUCTW*) {
    return 1;
}

int PaintManager::OnSize(UINT, int, int) {
    return 1;
}

int PaintManager::OnMouseHover(UINT, LPARAM) {
    return 1;
}

int PaintManager::OnNcHitTest(CPoint) {
    return 1;
}

int PaintManager::OnGetMinMaxInfo(MINMAXINFO* info) {
    ApplyMinMaxInfo(info);
    return 1;
}

int PaintManager::OnNcCalcSize(int, NCCALCSIZE_PARAMS*) {
    return 1;
}

int PaintManager::OnWindowPosChanging(WINDOWPOS*) {
    return 1;
}

// Redraws the frame, then tells the window where it is and how large.
int PaintManager::OnWindowPosChanged(WINDOWPOS* position) {
    if (!m_hwnd || !IsWindow(m_hwnd))
        return 1;
    ::SetWindowPos(m_hwnd, nullptr, 0, 0, 0, 0,
                   SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED |
                       SWP_NOSENDCHANGING);
    if (position) {
        // MAKELPARAM packs each value into 16 bits.
        SendMessageW(WM_MOVE, 0, MAKELPARAM(position->x, position->y));
        SendMessageW(WM_SIZE, SIZE_RESTORED, MAKELPARAM(position->cx, position->cy));
    }
    return 1;
}

int PaintManager::OnNcPaint() {
    return 1;
}

int PaintManager::OnDestroy() {
    return 1;
}

int PaintManager::PostNcDestroy() {
    return 1;
}

// Only sizes greater than 0 are limits.
void PaintManager::ApplyMinMaxInfo(MINMAXINFO* info) const {
    if (!info)
        return;
    // A minimum of (400, 0) limits only the width; the system's height limit stays.
    if (m_min_size.cx > 0)
        info->ptMinTrackSize.x = m_min_size.cx;
    if (m_min_size.cy > 0)
        info->ptMinTrackSize.y = m_min_size.cy;
    if (m_max_size.cx > 0) {
        // The maximum bounds both resizing and the maximised size.
        info->ptMaxTrackSize.x = m_max_size.cx;
        info->ptMaxSize.x = m_max_size.cx;
    }
    if (m_max_size.cy > 0) {
        info->ptMaxTrackSize.y = m_max_size.cy;
        info->ptMaxSize.y = m_max_size.cy;
    }
}

// Ends a left press: the capture, the capture control and the press flag all clear.
void PaintManager::EndPress() {
    ReleaseCapture();
    m_lbutton_down = 0;
}

// Marks the control, and every visible entry after it whose rectangle meets rect, for redraw, then
// invalidates the union. Changing (0, 0, 100, 50) with a later control at (80, 40, 200, 90)
// invalidates (0, 0, 200, 90). Before Init, only rect itself is invalidated.
LRESULT PaintManager::OnControlUpdate(CRect rect, int redraw, MControl* control) {
    if (!control)
        return 0;
    CRect dirty = rect;
    // redraw affects only the control itself; entries above that overlap it are marked either way.
    if (redraw)
        control->SetUpdate(0, m_back_color);
    if (m_inited) {
        // Whatever lies above the changed control and overlaps it is drawn again too.
        bool met = false;
        // met carries over from areas to controls, so areas lie beneath every control: a changed
        // area repaints overlapping controls, but a changed control never repaints areas.
        const auto walk = [&](std::vector<MControl*>& list, CriticalSection& section) {
            ScopedLock lock(section);
            for (MControl* entry : list) {
                if (!met) {
                    met = entry == control;
                    continue;
                }
                const CRect area = entry->GetRect();
                // Overlap is tested against the original rect, not the growing dirty one, so
                // chains of overlaps are not followed.
                if (entry->IsVisible() && Intersects(area, rect)) {
                    UnionRect(&dirty, &dirty, &area);
                    entry->SetUpdate(0, m_back_color);
                }
            }
        };
        walk(m_areas, m_areas_lock);
        walk(m_controls, m_controls_lock);
    }
    if (m_hwnd && IsWindow(m_hwnd)) {
        if (m_layered)
            ::InvalidateRect(m_hwnd, nullptr, TRUE);
        else
            ::InvalidateRect(m_hwnd, &dirty, FALSE);
    }
    return 0;
}

// Each control and key has at most one entry. A killed entry is restarted under its old id, and a
// live one makes the call fail with 0. New ids are searched upward from the last one handed out,
// wrapping within the range.
int PaintManager::SetTimer(MControl* control, UINT key, UINT elapse) {
    if (!control || !m_hwnd || !IsWindow(m_hwnd))
        return 0;
    ScopedLock lock(m_timers_lock);
    const auto existing = std::find_if(m_timers.begin(), m_timers.end(), [&](const auto& timer) {
        return timer->hwnd == m_hwnd && timer->control == control && timer->key == key;
    });
    if (existing != m_timers.end()) {
        ControlTimer& timer = **existing;
        if (!timer.killed || !::SetTimer(m_hwnd, timer.id, elapse, nullptr))
            return 0;
        timer.killed = 0;
        return 1;
    }
    // The manager's own ids and ids of kept entries are never handed out.
    const auto inUse = [this](UINT id) {
        return IsManagerTimer(id) ||
               std::any_of(m_timers.begin(), m_timers.end(),
                           [id](const auto& timer) { return timer->id == id; });
    };
    // After id 239 the next candidate is (239 + 1) mod 240 = 0; when every id is in use, the call
    // returns 0.
    for (UINT step = 1; step <= kTimerIdRange; ++step) {
        const UINT id = (m_last_timer_id + step) % kTimerIdRange;
        if (inUse(id))
            continue;
        m_last_timer_id = id;
        // A failed system timer still advances the last id but keeps no entry.
        if (!::SetTimer(m_hwnd, id, elapse, nullptr))
            return 0;
        m_timers.push_back(
            std::make_unique<ControlTimer>(ControlTimer{m_hwnd, key, id, 0, control}));
        return 1;
    }
    return 0;
}

// Stops the timer but keeps its entry and id, so SetTimer can restart it under the same id.
int PaintManager::KillTimer(MControl* control, UINT key) {
    ScopedLock lock(m_timers_lock);
    for (const auto& timer : m_timers) {
        if (timer->hwnd == m_hwnd && timer->control == control && timer->key == key &&
            !timer->killed) {
            if (m_hwnd && IsWindow(m_hwnd))
                ::KillTimer(m_hwnd, timer->id);
            timer->killed = 1;
            return 1;
        }
    }
    return 0;
}

// Unlike the keyed version, removes every entry of the control and frees their ids.
void PaintManager::KillTimer(MControl* control) {
    ScopedLock lock(m_timers_lock);
    std::erase_if(m_timers, [&](const std::unique_ptr<ControlTimer>& timer) {
        if (timer->control != control)
            return false;
        if (!timer->killed && IsWindow(timer->hwnd))
            ::KillTimer(timer->hwnd, timer->id);
        return true;
    });
}

void PaintManager::ClearTimers() {
    ScopedLock lock(m_timers_lock);
    for (const auto& timer : m_timers) {
        if (!timer->killed && IsWindow(timer->hwnd))
            ::KillTimer(timer->hwnd, timer->id);
    }
    m_timers.clear();
}

// Control ids never take the manager's own ids, so at most one entry matches.
void PaintManager::OnTimer(UINT id) {
    DispatchScope scope(*this);
    // The manager's own timers are tried first, and the call ends when OnPaintTimer takes the id.
    if (OnPaintTimer(id))
        return;
    MControl* control = nullptr;
    {
        ScopedLock lock(m_timers_lock);
        for (const auto& timer : m_timers) {
            if (timer->hwnd == m_hwnd && timer->id == id && !timer->killed)
                control = timer->control;
        }
    }
    // Outside the lock: the control may change its own timers.
    if (control)
        control->OnTimer();
}

UINT PaintManager::SetMTimer(UINT period) {
    // One manager timer at a time: a new one replaces the old.
    if (const UINT old = std::atomic_ref(m_mtimer_id).exchange(0))
        RKTimer::KillTimer(old);
    const UINT id = RKTimer::SetTimer(period, CString(), 0);
    std::atomic_ref(m_mtimer_id).store(id);
    return id;
}

// Clears the stored id only if it is the one being killed, so killing an old id leaves the current
// id in place.
void PaintManager::KillMTimer(UINT id) {
    std::atomic_ref(m_mtimer_id).compare_exchange_strong(id, 0);
    RKTimer::KillTimer(id);
}

// Stops every timer and zeroes the id, so RunControlTicks drops any tick still queued.
void PaintManager::KillMTimer() {
    std::atomic_ref(m_mtimer_id).store(0);
    RKTimer::KillTimer();
}

// A control added twice is in the list twice and ticks twice per tick.
int PaintManager::AddMTimer(MControl* control) {
    if (!control)
        return 0;
    ScopedLock lock(m_mtimer_lock);
    m_mtimer_controls.push_back(control);
    return 1;
}

// Removes only the first occurrence and returns 0 when the control is absent.
int PaintManager::DeleteFSTimer(MControl* control) {
    ScopedLock lock(m_mtimer_lock);
    const auto entry = std::find(m_mtimer_controls.begin(), m_mtimer_controls.end(), control);
    if (entry == m_mtimer_controls.end())
        return 0;
    m_mtimer_controls.erase(entry);
    return 1;
}

// Timer thread: only asks the window thread for one tick; ticks that come
// while one waits in the queue are merged into it.
void PaintManager::OnMTimer(UINT id) {
    // A tick from a timer that was replaced or killed is ignored.
    if (id == 0 || id != std::atomic_ref(m_mtimer_id).load())
        return;
    const HWND window = std::atomic_ref(m_hwnd).load();
    // exchange lets only one tick message wait at a time. If posting fails, the flag is dropped so
    // that a later tick can try again.
    if (!window || m_tick_pending.exchange(true))
        return;
    if (!::PostMessageW(window, TickMessage(), 0, 0))
        m_tick_pending = false;
}

// Window thread. A handler may add, remove or destroy controls: the walk goes
// over a copy and skips every control that left the list meanwhile.
void PaintManager::RunControlTicks() {
    std::vector<MControl*> controls;
    {
        ScopedLock lock(m_mtimer_lock);
        controls = m_mtimer_controls;
    }
    for (MControl* control : controls) {
        // A tick queued before the timer was killed is dropped.
        if (std::atomic_ref(m_mtimer_id).load() == 0)
            return;
        {
            ScopedLock lock(m_mtimer_lock);
            if (std::find(m_mtimer_controls.begin(), m_mtimer_controls.end(), control) ==
                m_mtimer_controls.end())
                continue;
        }
        // No lock is held while OnTimer runs, so a handler may add or remove tick controls.
        control->OnTimer();
    }
}

// A null or empty text blanks and deactivates an existing tooltip. The first non-empty text
// creates the tooltip window and registers the one tool; later calls replace that tool's text.
// Each non-empty text leaves the tooltip active.
void PaintManager::SetTooltip(const wchar_t* text, CRect) {
    const bool hasText = text && *text;
    TTTOOLINFOW tool{};
    tool.cbSize = TTTOOLINFOW_V2_SIZE;
    tool.hwnd = m_hwnd;
    tool.uId = kToolId;
    if (!hasText) {
        if (m_tooltip_wnd && IsWindow(m_tooltip_wnd)) {
            tool.lpszText = const_cast<wchar_t*>(L"");
            ::SendMessageW(m_tooltip_wnd, TTM_UPDATETIPTEXTW, 0, reinterpret_cast<LPARAM>(&tool));
            ::SendMessageW(m_tooltip_wnd, TTM_ACTIVATE, FALSE, 0);
        }
        return;
    }
    if (!m_hwnd || !IsWindow(m_hwnd))
        return;
    if (!m_tooltip_wnd || !IsWindow(m_tooltip_wnd)) {
        // The tooltip class lives in the common controls, which nothing else may have loaded.
        const INITCOMMONCONTROLSEX classes{sizeof(INITCOMMONCONTROLSEX), ICC_WIN95_CLASSES};
        InitCommonControlsEx(&classes);
        m_tooltip_wnd = CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, TOOLTIPS_CLASSW,
                                        WS_POPUP | TTS_NOPREFIX | TTS_ALWAYSTIP, CW_USEDEFAULT,
                                        CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, m_hwnd,
                                        nullptr, Manager::GetInstance(), nullptr);
        if (!m_tooltip_wnd)
            return;
        ::SendMessageW(m_tooltip_wnd, TTM_SETMAXTIPWIDTH, 0, kTooltipWidth);
        ::SendMessageW(m_tooltip_wnd, TTM_SETTIPBKCOLOR, kTooltipBackColor, 0);
        // The tool covers the whole client area; the rectangle argument is not used.
        tool.uFlags = TTF_PARSELINKS;
        ::GetClientRect(m_hwnd, &tool.rect);
        // The tool is added with empty text and then given the real text through the update
        // message.
        tool.lpszText = const_cast<wchar_t*>(L"");
        ::SendMessageW(m_tooltip_wnd, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
        tool.lpszText = const_cast<wchar_t*>(text);
        ::SendMessageW(m_tooltip_wnd, TTM_UPDATETIPTEXTW, 0, reinterpret_cast<LPARAM>(&tool));
        if (GetACP() == kSimplifiedChineseCodePage) {
            RECT margin{2, 3, 0, 0};
            ::SendMessageW(m_tooltip_wnd, TTM_SETMARGIN, 0, reinterpret_cast<LPARAM>(&margin));
        }
    } else {
        tool.uFlags = TTF_TRACK | TTF_ABSOLUTE | TTF_PARSELINKS;
        tool.lpszText = const_cast<wchar_t*>(text);
        ::SendMessageW(m_tooltip_wnd, TTM_UPDATETIPTEXTW, 0, reinterpret_cast<LPARAM>(&tool));
    }
    ::SendMessageW(m_tooltip_wnd, TTM_ACTIVATE, TRUE, 0);
}

// Also forgets which control owns the tooltip, so the next owner must set its id again.
void PaintManager::ClearTooltip() {
    SetTooltip(nullptr, CRect());
    m_tooltip_ctrl_id = 0;
}

void PaintManager::SetTooltipCtrlID(int id) {
    m_tooltip_ctrl_id = id;
}

int PaintManager::GetTooltipCtrlID() const {
    return m_tooltip_ctrl_id;
}

// The bubble window is created on first use with the dialog's window as parent, and its background
// and arrow images are loaded by file name; later calls reuse it.
int PaintManager::SetAirBladderMsg(const wchar_t* text, POINT anchor, AIRBLADDER_TYPE type,
                                   AIRBLADDER_MODE mode) {
    if (!m_bubble) {
        m_bubble = std::make_unique<MAirBladder>();
        m_bubble->Create(m_hwnd, kBubbleTitle, kBubbleStyle, 0, CRect());
        m_bubble->LoadBKImage(CString(L"img_tip_bk.png"));
        m_bubble->LoadArrowLImage(CString(L"img_tip_arrow_left.png"));
        m_bubble->LoadArrowRImage(CString(L"img_tip_arrow_right.png"));
        m_bubble->LoadArrowTImage(CString(L"img_tip_arrow_top.png"));
    }
    return m_bubble->SetAirBladderMsg(text, anchor, type, mode);
}

// A key ties showing to hiding: a show with a key records that key, and a hide with a different
// non-zero key is refused. After a show with key 5, a hide with 7 returns 0, while a hide with 5
// or 0 goes through.
int PaintManager::ShowAirBladder(int show, int key) {
    if (!m_bubble)
        return 0;
    if (key != 0) {
        if (show)
            m_bubble_key = key;
        else if (key != m_bubble_key)
            return 0;
    }
    return m_bubble->ShowWindow(show);
}

// Visibility is set before the shadow is created for this manager.
void PaintManager::CreateShadow(int show, bool force) {
    MShadow::Initialize(Manager::GetInstance(), force);
    m_shadow.ShowShadow(show);
    m_shadow.Create(this);
}

void PaintManager::SetShadowShow(int show) {
    m_shadow.ShowShadow(show);
}

void PaintManager::DisableShadow(int disable) {
    m_shadow.DisableShadow(disable);
}

int PaintManager::SetSize(int size) {
    return m_shadow.SetSize(size);
}

int PaintManager::SetSharpness(unsigned sharpness) {
    return m_shadow.SetSharpness(sharpness);
}

int PaintManager::SetDarkness(unsigned darkness) {
    return m_shadow.SetDarkness(darkness);
}

int PaintManager::SetPosition(int x, int y) {
    return m_shadow.SetPosition(x, y);
}

int PaintManager::SetShadowColor(unsigned long color) {
    return m_shadow.SetColor(color);
}

void PaintManager::SetShadowImage(const wchar_t* fileName, CRect corners) {
    m_shadow.SetImage(fileName);
    // Any negative side leaves the current corners in place, so (-1, 0, 0, 0) changes only the
    // image.
    if (NoneNegative(corners))
        m_shadow.SetShadowCorner(corners);
}

void PaintManager::SetShadowImage(unsigned resourceId, CRect corners) {
    m_shadow.SetImage(resourceId);
    if (NoneNegative(corners))
        m_shadow.SetShadowCorner(corners);
}

// Cached by the name exactly as given and loaded from the skin path plus that name, so two
// spellings of one file load twice.
ImgResInfo* PaintManager::AddImgResInfo(const wchar_t* name, int frames) {
    if (!name)
        return nullptr;
    const CString key(name);
    ScopedLock lock(m_images_lock);
    return CachedImage(m_images_by_name, key, frames, key, 0,
                       [&key] { return MRender::LoadImageFromFile(GetSkinPath() + key); });
}

// Application and library resources are cached apart, so one id can name a different image in
// each. The type is not part of the key, so the first type loaded for an id stays.
ImgResInfo* PaintManager::AddImgResInfo(UINT resId, CString type, int frames, int fromApp) {
    const HINSTANCE module = fromApp ? Manager::GetInstance() : g_hLibInstance;
    ScopedLock lock(m_images_lock);
    return CachedImage(fromApp ? m_images_by_app_id : m_images_by_lib_id, resId, frames, CString(),
                       resId,
                       [&] { return MRender::LoadImageFromIDResource(resId, type, module); });
}

// Frees every ImgResInfo handed out so far; DestroyData defers this while a handler runs.
void PaintManager::ClearImgResInfo() {
    ScopedLock lock(m_images_lock);
    m_images_by_name.clear();
    m_images_by_app_id.clear();
    m_images_by_lib_id.clear();
}

// Registers the font with GDI for this process only and keeps the handle until ClearTempFont. A
// missing resource or a failed registration returns 0.
int PaintManager::AddGDITempFont(UINT resId) {
    const auto [data, size] = LibraryResource(resId, kFontResourceType);
    if (!data)
        return 0;
    DWORD count = 0;
    UniqueFontResource font(AddFontMemResourceEx(data, size, nullptr, &count));
    if (!font)
        return 0;
    ScopedLock lock(m_fonts_lock);
    m_mem_fonts.push_back(std::move(font));
    return 1;
}

Gdiplus::FontFamily* PaintManager::AddTempFont(const wchar_t* name, const wchar_t* path) {
    if (!name || !path)
        return nullptr;
    auto collection = std::make_unique<Gdiplus::PrivateFontCollection>();
    // A file GDI+ cannot read returns null and keeps nothing.
    if (collection->AddFontFile(path) != Gdiplus::Ok)
        return nullptr;
    return AddFontFamily(name, std::move(collection));
}

Gdiplus::FontFamily* PaintManager::AddTempFont(const wchar_t* name, UINT resId) {
    if (!name)
        return nullptr;
    const auto [data, size] = LibraryResource(resId, kFontResourceType);
    if (!data)
        return nullptr;
    auto collection = std::make_unique<Gdiplus::PrivateFontCollection>();
    if (collection->AddMemoryFont(data, static_cast<INT>(size)) != Gdiplus::Ok)
        return nullptr;
    return AddFontFamily(name, std::move(collection));
}

// The collection's first family goes under name, replacing what was there.
Gdiplus::FontFamily*
PaintManager::AddFontFamily(const wchar_t* name,
                            std::unique_ptr<Gdiplus::PrivateFontCollection> collection) {
    if (collection->GetFamilyCount() < 1)
        return nullptr;
    Gdiplus::FontFamily first;
    INT found = 0;
    if (collection->GetFamilies(1, &first, &found) != Gdiplus::Ok || found < 1)
        return nullptr;
    std::unique_ptr<Gdiplus::FontFamily> family(first.Clone());
    if (!family || family->GetLastStatus() != Gdiplus::Ok)
        return nullptr;
    ScopedLock lock(m_fonts_lock);
    // Collections are only ever appended, so replacing a name keeps the old collection until
    // ClearTempFont.
    m_font_collections.push_back(std::move(collection));
    auto& slot = m_fonts[CString(name)];
    slot = std::move(family);
    return slot.get();
}

// Every caller gets the library-wide family, whatever name it asks for.
Gdiplus::FontFamily* PaintManager::FindTempFont(const wchar_t*) {
    const CString name = Manager::GetFontName();
    ScopedLock lock(m_fonts_lock);
    if (const auto found = m_fonts.find(name); found != m_fonts.end())
        return found->second.get();
    // A system family of that name is created once and cached; a name GDI+ does not know returns
    // null and is tried again on the next call.
    auto family = std::make_unique<Gdiplus::FontFamily>(name.c_str());
    if (family->GetLastStatus() != Gdiplus::Ok)
        return nullptr;
    return m_fonts.emplace(name, std::move(family)).first->second.get();
}

void PaintManager::ClearTempFont() {
    ScopedLock lock(m_fonts_lock);
    // Families go before the collections they came from.
    m_fonts.clear();
    m_font_collections.clear();
    m_mem_fonts.clear();
}

} // namespace Veneer
