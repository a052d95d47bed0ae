/*
 * Base of every drawn control. It holds the control's rectangle and flags, plus two lists of
 * sub-controls: areas, drawn underneath, and controls, drawn on top. It routes mouse, key, scroll
 * and timer events down that tree. A handler usually lets the hovered child try first, then this
 * control's own OnControl* hook, then the remaining children. A non-zero return means the event
 * was handled. Changes go up through the parent's OnControlUpdate, while focus, tooltips and
 * deletions go through the manager. Each list has its own lock, and removal defers deletion
 * through the manager.
 */
#include <veneer/MControl.h>

#include <veneer/PaintManager.h>

#include <algorithm>
#include <cwchar>
#include <utility>

namespace Veneer {

namespace {

bool Intersects(const RECT& a, const RECT& b) {
    RECT common;
    return ::IntersectRect(&common, &a, &b) != FALSE;
}

// Deletes a memory DC after putting back the bitmap it came with, then the
// bitmap that was drawn into.
void ReleaseMemoryDC(UniqueDC& dc, UniqueBitmap& bitmap, HGDIOBJ& old) {
    if (dc && old)
        ::SelectObject(dc.Get(), old);
    old = nullptr;
    dc.Reset();
    bitmap.Reset();
}

// The old DC is released first, so a resize does not leak. If either creation fails, nothing is
// selected and old stays null.
void CreateMemoryDC(HDC compatible, int cx, int cy, UniqueDC& dc, UniqueBitmap& bitmap,
                    HGDIOBJ& old) {
    ReleaseMemoryDC(dc, bitmap, old);
    dc.Reset(::CreateCompatibleDC(compatible));
    bitmap.Reset(::CreateCompatibleBitmap(compatible, cx, cy));
    if (dc && bitmap)
        old = ::SelectObject(dc.Get(), bitmap.Get());
}

// Takes a sub-control that has left its list out of the manager's references
// and deletes it; while the manager dispatches, only once the outermost handler
// has returned, as that may be the sub-control's own.
void DiscardChild(MControl* child, PaintManager* manager) {
    if (!manager) {
        delete child;
        return;
    }
    manager->ForgetControl(child);
    manager->DeleteControlLater(child);
}

// Sub-controls 1 and 2 are a container's own scroll bars, which stay in window
// coordinates while the container rewrites points for its content.
CPoint ChildPoint(UINT childId, CPoint saved, CPoint rewritten) {
    return childId == 1 || childId == 2 ? saved : rewritten;
}

struct CursorName {
    const wchar_t* name;
    const wchar_t* id;
};

// Names must match exactly. An unknown name leaves the current cursor in place.
const CursorName kCursors[] = {
    {L"arrow", IDC_ARROW},   {L"wait", IDC_WAIT}, {L"cross", IDC_CROSS}, {L"sizewe", IDC_SIZEWE},
    {L"sizens", IDC_SIZENS}, {L"hand", IDC_HAND}, {L"help", IDC_HELP},
};

} // namespace

// m_mouse_out starts at 1 (pointer outside). m_manager stays null until SetManager.
MControl::MControl(MObject* parent, UINT id, CRect rect, int visible, int enabled, int rresponse)
    : m_parent(parent), m_manager(nullptr), m_id(id), m_rect(rect), m_visible(visible),
      m_enabled(enabled), m_drag_drop(0), m_rresponse(rresponse), m_tab_stop(0), m_dbl_clk(0),
      m_pressed(0), m_key_down(0), m_focused(0), m_hotkey(0), m_hotkey_mods(0), m_update(0),
      m_animate(0), m_run_timer(0), m_image_ecm(0), m_hover(nullptr), m_mem_old(nullptr),
      m_anim_old(nullptr), m_cursor(nullptr), m_track_leave(0), m_notify_dblclk(0), m_notify_key(0),
      m_mouse_out(1) {}

MControl::~MControl() {
    // The children go with this control, not through the manager's queue: a
    // queued one would outlive its parent, and one queued while the manager
    // itself is destroyed would never be deleted.
    m_hover = nullptr;
    {
        ScopedLock lock(m_areas_lock);
        for (MControl* area : std::exchange(m_areas, {}))
            delete area;
    }
    {
        ScopedLock lock(m_controls_lock);
        for (MControl* child : std::exchange(m_controls, {}))
            delete child;
    }
    ReleaseMemoryDC(m_mem_dc, m_mem_bitmap, m_mem_old);
    ReleaseMemoryDC(m_anim_dc, m_anim_bitmap, m_anim_old);
    // Children have already forgotten themselves; now no manager reference to
    // this control may outlive it.
    if (m_manager)
        m_manager->ForgetControl(this);
}

const wchar_t* MControl::GetClassNameW() {
    return L"MControl";
}

void MControl::InitControl(PaintManager*) {}

// The hovered child gets the wheel first, if the point is in it and it accepts it. Otherwise the
// point must be in this control, and this control's hook comes before its other children.
int MControl::OnScroll(int kind, UINT direction, CPoint point) {
    if (!m_visible || !m_rresponse || !m_enabled)
        return 0;
    if (m_hover && m_hover->PtInRect(point) && m_hover->OnCheckMouseResponse(direction, point))
        return m_hover->OnScroll(kind, direction, point) ? 1 : 0;
    if (!PtInRect(point))
        return 0;
    if (OnControlScroll(kind, direction, point))
        return 1;
    ScopedLock lock(m_controls_lock);
    for (MControl* child : m_controls) {
        if (child && child->PtInRect(point) && child->OnScroll(kind, direction, point))
            return 1;
    }
    return 0;
}

BOOL MControl::PtInRect(CPoint point) {
    return m_visible && m_rect.PtInRect(point);
}

// Children are drawn in list order, so later ones paint over earlier ones. The result is always 1.
int MControl::DrawSubControls(HDC& dc, CRect paint) {
    ScopedLock lock(m_controls_lock);
    for (MControl* child : m_controls) {
        if (child && child->m_visible)
            child->Draw(dc, paint);
    }
    return 1;
}

int MControl::IsDraw(CPoint) {
    return 0;
}

// The flag spreads down the tree only to children whose rectangle overlaps this one.
void MControl::SetUpdate(int value, unsigned long color) {
    m_update = value;
    for (MControl* child : m_controls) {
        if (child && Intersects(child->m_rect, m_rect))
            child->SetUpdate(value, color);
    }
}

// Only unfocusing cascades: 0 clears focus in every descendant. The result is always 0.
int MControl::SetControlFocus(int focus) {
    if (focus == 0) {
        ScopedLock lock(m_controls_lock);
        for (MControl* child : m_controls) {
            if (child)
                child->SetControlFocus(0);
        }
    }
    return 0;
}

void MControl::InitUI(CRect) {}

int MControl::OnMousePointChange(CPoint&) {
    return 0;
}

int MControl::OnCheckMouseResponse(UINT, CPoint) {
    return 1;
}

LRESULT MControl::OnWindowMessage(UINT, WPARAM, LPARAM) {
    return 0;
}

LRESULT MControl::OnMessage(UINT, UINT, WPARAM, LPARAM) {
    return 0;
}

void MControl::SetControlRect(CRect rect) {
    m_rect = rect;
}

void MControl::SetControlVisible(int visible) {
    m_visible = visible;
}

void MControl::SetControlWndVisible(int) {}

void MControl::SetControlEnabled(int enabled) {
    m_enabled = enabled;
}

int MControl::OnControlTimer() {
    return 0;
}

HBITMAP MControl::GetControlDropBitmap() {
    return nullptr;
}

int MControl::OnControlMouseMove(UINT, CPoint) {
    return 0;
}

int MControl::OnControlSetCursor(UINT, CPoint point) {
    if (!m_cursor || !m_rect.PtInRect(point))
        return 0;
    ::SetCursor(m_cursor);
    return 1;
}

int MControl::OnControlLButtonDown(UINT, CPoint) {
    return 0;
}

int MControl::OnControlLButtonUp(UINT, CPoint) {
    return 0;
}

int MControl::OnControlLButtonDblClk(UINT, CPoint) {
    return 0;
}

int MControl::OnControlScroll(int, UINT, CPoint) {
    return 0;
}

int MControl::OnControlRButtonDown(UINT, CPoint) {
    return 0;
}

int MControl::OnControlRButtonUp(UINT, CPoint) {
    return 0;
}

int MControl::OnControlRButtonDblClk(UINT, CPoint) {
    return 0;
}

// A hotkey of 0 means none. The modifiers must match exactly, so Ctrl+Shift does not fire a Ctrl
// hotkey.
int MControl::OnControlKeyDown(UINT vk, UINT, UINT mods) {
    return m_hotkey != 0 && vk == m_hotkey && mods == m_hotkey_mods ? 1 : 0;
}

void MControl::OnPositionChange() {}

// The rectangle argument is ignored; the whole control rectangle is invalidated.
void MControl::InvalidateRect(const RECT*, int erase) {
    // The manager checks its window and repaints a layered one whole.
    if (m_manager)
        m_manager->InvalidateRect(m_rect, erase);
}

void MControl::SetManager(PaintManager* manager) {
    m_manager = manager;
    InitControl(manager);
}

PaintManager* MControl::GetManager() const {
    return m_manager;
}

void MControl::SetParent(MObject* parent) {
    m_parent = parent;
}

MObject* MControl::GetParantObject() const {
    return m_parent;
}

UINT MControl::GetControlID() const {
    return m_id;
}

std::vector<MControl*>* MControl::GetControls() {
    return &m_controls;
}

// The search is depth first, through controls before areas, and returns the first control with the
// id. Duplicate ids are never reported.
MControl* MControl::GetControl(UINT id) {
    for (const std::vector<MControl*>* list : {&m_controls, &m_areas}) {
        for (MControl* child : *list) {
            if (!child)
                continue;
            if (child->m_id == id)
                return child;
            if (MControl* found = child->GetControl(id))
                return found;
        }
    }
    return nullptr;
}

// The result is 0 whether or not the child was found. A child not in m_controls, including an
// area, is left alone.
int MControl::RemoveControl(MControl* child) {
    // The manager takes the focus back from the child.
    if (m_manager && child && m_manager->GetFocusControl() == child)
        m_manager->SetFocusControl(nullptr);
    ScopedLock lock(m_controls_lock);
    const auto found = std::find(m_controls.begin(), m_controls.end(), child);
    if (found == m_controls.end())
        return 0;
    if (m_hover == child)
        m_hover = nullptr;
    m_controls.erase(found);
    DiscardChild(child, m_manager);
    return 0;
}

void MControl::RemoveAllControl() {
    m_hover = nullptr;
    {
        ScopedLock lock(m_areas_lock);
        for (MControl* area : std::exchange(m_areas, {}))
            DiscardChild(area, m_manager);
    }
    ScopedLock lock(m_controls_lock);
    for (MControl* child : std::exchange(m_controls, {}))
        DiscardChild(child, m_manager);
}

// The repaint covers both the old and the new place. Moving (0,0,10,10) to (5,0,15,10) repaints
// (0,0,15,10).
void MControl::SetRect(CRect rect) {
    CRect changed;
    ::UnionRect(&changed, &m_rect, &rect);
    SetControlRect(rect);
    UpdateControl(changed, 0, 1);
}

// cx and cy are width and height, not right and bottom.
void MControl::SetRect(int x, int y, int cx, int cy) {
    SetRect(CRect(x, y, x + cx, y + cy));
}

CRect MControl::GetRect() const {
    return m_rect;
}

void MControl::SetVisible(int visible) {
    SetVisible(visible, 1);
}

// With notify 0 the flag changes but nothing is repainted.
void MControl::SetVisible(int visible, int notify) {
    if (visible == m_visible)
        return;
    SetControlVisible(visible);
    if (notify)
        UpdateControl(m_rect, 1, 1);
}

int MControl::IsVisible() const {
    return m_visible;
}

// A control with no parent counts as hidden. Only the control ancestors' m_visible flags are
// checked, not this control's own.
int MControl::IsParentVisible() {
    if (!m_parent)
        return 0;
    // A parent that is no control is the dialog at the top of the chain.
    auto* parent = dynamic_cast<MControl*>(m_parent);
    if (!parent)
        return 1;
    return parent->m_visible && parent->IsParentVisible() ? 1 : 0;
}

void MControl::SetEnabled(int enabled) {
    if (enabled == m_enabled)
        return;
    SetControlEnabled(enabled);
    UpdateControl(m_rect, 0, 1);
}

int MControl::IsEnabled() const {
    return m_enabled;
}

int MControl::IsDragDrop() const {
    return m_drag_drop;
}

void MControl::SetDragDrop(int dragDrop) {
    m_drag_drop = dragDrop;
}

int MControl::GetRresponse() const {
    return m_rresponse;
}

void MControl::SetRresponse(int rresponse) {
    m_rresponse = rresponse;
}

int MControl::IsTabStop() const {
    return m_tab_stop;
}

void MControl::SetTabStop(int tabStop) {
    m_tab_stop = tabStop;
}

int MControl::GetDblClk() const {
    return m_dbl_clk;
}

int MControl::IsKeyDown() const {
    return m_key_down;
}

int MControl::IsFocused() const {
    return m_focused;
}

int MControl::GetUpdate() const {
    return m_update;
}

int MControl::IsRunTimer() const {
    return m_run_timer;
}

void MControl::SetRunTimer(int run) {
    m_run_timer = run;
}

int MControl::UseImageECM() const {
    return m_image_ecm;
}

int MControl::IsFocusControl() {
    return m_manager && m_manager->GetFocusControl() == this ? 1 : 0;
}

int MControl::OnFocus(int focus) {
    return SetControlFocus(focus);
}

MControl* MControl::GetFocusControl(MControl*) {
    return nullptr;
}

MControl* MControl::GetNextFocusableControl(MControl*) {
    return nullptr;
}

MControl* MControl::GetPrevFocusableControl(MControl*) {
    return nullptr;
}

void MControl::AddMTimer() {
    if (m_manager)
        m_manager->AddMTimer(this);
}

// Note the argument order: (redraw, force) here, but (rect, force, redraw) in the overload.
void MControl::UpdateControl(int redraw, int force) {
    UpdateControl(m_rect, force, redraw);
}

// An invisible control reports only when forced, and without a parent nothing is reported.
void MControl::UpdateControl(CRect rect, int force, int redraw) {
    if ((m_visible || force) && m_parent)
        m_parent->OnControlUpdate(rect, redraw, this);
}

void MControl::UpdateAControl(int animate, int force) {
    if (!m_visible && !force)
        return;
    // m_animate is set to the opposite of the argument: passing 0 turns it on.
    m_animate = animate == 0 ? 1 : 0;
    if (m_parent)
        m_parent->OnControlUpdate(m_rect, 0, this);
}

// The parent receives this control's id with the message. Without a parent the result is 0.
LRESULT MControl::SendMessageW(UINT message, WPARAM wParam, LPARAM lParam) {
    return m_parent ? m_parent->OnBaseMessage(m_id, message, wParam, lParam) : 0;
}

int MControl::OnMouseMove(UINT flags, CPoint point) {
    if (!m_visible || !m_rresponse)
        return 0;
    const CPoint saved = point;
    // A container may rewrite the point for scrolled content. saved keeps the window point for the
    // scroll-bar children.
    OnMousePointChange(point);

    // The hovered child keeps getting moves while the pointer stays in it and it accepts them.
    // While this control is pressed, it gets them even outside, which keeps a drag with its child.
    if (m_hover) {
        const CPoint childPoint = ChildPoint(m_hover->m_id, saved, point);
        if ((m_hover->PtInRect(childPoint) && m_hover->OnCheckMouseResponse(flags, childPoint)) ||
            m_pressed)
            return m_hover->OnMouseMove(flags, childPoint) ? 1 : 0;
    }
    MControl* const oldHover = m_hover;
    m_hover = nullptr;

    // The tooltip is set only when this control is not already the manager's tooltip owner, so it
    // is not reset on every move.
    if (m_manager && !m_tooltip.IsEmpty() && PtInRect(point) &&
        OnCheckMouseResponse(flags, point) &&
        m_manager->GetTooltipCtrlID() != static_cast<int>(m_id)) {
        // The second call turns the tool that the first one may have created
        // into a tracking one.
        m_manager->SetTooltip(m_tooltip.c_str(), m_rect);
        m_manager->SetTooltipCtrlID(static_cast<int>(m_id));
        SetTooltip(m_tooltip, m_rect);
    }

    OnControlSetCursor(flags, point);
    int result = OnControlMouseMove(flags, point);

    // With leave tracking on, m_mouse_out becomes 0 inside and 1 after leaving.
    if (m_track_leave) {
        if (PtInRect(point))
            m_mouse_out = 0;
        else if (!m_mouse_out)
            m_mouse_out = 1;
    }
    // While pressed, the children are not asked again, so the hover cannot move mid-drag.
    if (m_pressed)
        return result;

    {
        ScopedLock lock(m_controls_lock);
        for (MControl* child : m_controls) {
            if (!child)
                continue;
            const CPoint childPoint = ChildPoint(child->m_id, saved, point);
            // The last child in list order that handles the move and contains the point becomes
            // the hover.
            if (child->OnMouseMove(flags, childPoint)) {
                result = 1;
                if (child->PtInRect(childPoint))
                    m_hover = child;
            }
        }
    }
    // The move counts as handled when a hover is lost or gained, even if no handler claimed it, so
    // the caller repaints.
    return oldHover || m_hover ? 1 : result;
}

int MControl::ButtonDown(UINT flags, CPoint point, bool left) {
    if (!m_visible || !m_rresponse)
        return 0;
    const CPoint saved = point;
    OnMousePointChange(point);
    // This records whether the press began inside. That keeps the following moves routed to the
    // hovered child until the release.
    m_pressed = m_rect.PtInRect(point) ? 1 : 0;

    {
        ScopedLock lock(m_controls_lock);
        // Every eligible child is checked and the last one wins, matching the topmost one drawn.
        // An earlier hover is kept if none contains the point.
        for (MControl* child : m_controls) {
            if (!child)
                continue;
            const CPoint childPoint = ChildPoint(child->m_id, saved, point);
            if (child->PtInRect(childPoint) && child->m_visible && child->m_enabled &&
                child->m_rresponse)
                m_hover = child;
        }
    }
    if (m_hover) {
        const CPoint childPoint = ChildPoint(m_hover->m_id, saved, point);
        return (left ? m_hover->OnLButtonDown(flags, childPoint)
                     : m_hover->OnRButtonDown(flags, childPoint))
                   ? 1
                   : 0;
    }
    // The manager moves the focus: the old control loses it, this one gains it.
    if (m_manager && m_manager->GetFocusControl() != this)
        m_manager->SetFocusControl(this);
    return left ? OnControlLButtonDown(flags, point) : OnControlRButtonDown(flags, point);
}

int MControl::ButtonUp(UINT flags, CPoint point, bool left) {
    if (!m_visible || !m_rresponse)
        return 0;
    const CPoint saved = point;
    OnMousePointChange(point);
    m_pressed = 0;
    if (m_hover) {
        const CPoint childPoint = ChildPoint(m_hover->m_id, saved, point);
        return (left ? m_hover->OnLButtonUp(flags, childPoint)
                     : m_hover->OnRButtonUp(flags, childPoint))
                   ? 1
                   : 0;
    }
    return left ? OnControlLButtonUp(flags, point) : OnControlRButtonUp(flags, point);
}

int MControl::OnLButtonDown(UINT flags, CPoint point) {
    return ButtonDown(flags, point, true);
}

int MControl::OnLButtonUp(UINT flags, CPoint point) {
    return ButtonUp(flags, point, true);
}

int MControl::OnLButtonDblClk(UINT flags, CPoint point) {
    if (!m_visible || !m_rresponse)
        return 0;
    const CPoint saved = point;
    OnMousePointChange(point);
    m_pressed = 0;
    if (m_hover) {
        const CPoint childPoint = ChildPoint(m_hover->m_id, saved, point);
        if (m_hover->OnLButtonDblClk(flags, childPoint))
            return 1;
        // A child that does not handle double clicks gets the second click as a plain press. If it
        // does handle them, an unhandled double click returns 0.
        if (!m_hover->m_dbl_clk)
            return m_hover->OnLButtonDown(flags, childPoint) ? 1 : 0;
        return 0;
    }
    // Without double clicks the second click is one more press.
    if (!m_dbl_clk)
        return OnControlLButtonDown(flags, point);
    if (m_notify_dblclk && m_rect.PtInRect(point) && m_parent)
        m_parent->OnBaseMessage(m_id, 3, flags, reinterpret_cast<LPARAM>(&point));
    return OnControlLButtonDblClk(flags, point);
}

int MControl::OnRButtonDown(UINT flags, CPoint point) {
    return ButtonDown(flags, point, false);
}

int MControl::OnRButtonUp(UINT flags, CPoint point) {
    return ButtonUp(flags, point, false);
}

int MControl::OnRButtonDblClk(UINT flags, CPoint point) {
    if (!m_visible || !m_rresponse)
        return 0;
    const CPoint saved = point;
    OnMousePointChange(point);
    m_pressed = 0;
    if (m_hover) {
        const CPoint childPoint = ChildPoint(m_hover->m_id, saved, point);
        if (m_hover->OnRButtonDblClk(flags, childPoint))
            return 1;
        if (!m_hover->m_dbl_clk)
            return m_hover->OnRButtonDown(flags, childPoint) ? 1 : 0;
        return 0;
    }
    return m_dbl_clk ? OnControlRButtonDblClk(flags, point) : OnControlRButtonDown(flags, point);
}

// A focused child takes the key exclusively. Next come the hovered child, this control's hook,
// then the other children in list order.
int MControl::OnKeyDown(UINT vk, UINT repeat, UINT mods) {
    if (!m_visible || !m_rresponse)
        return 0;
    {
        // The focused sub-control takes the key in this control's place.
        ScopedLock lock(m_controls_lock);
        for (MControl* child : m_controls) {
            if (child && child->m_focused)
                return child->OnKeyDown(vk, repeat, mods);
        }
    }
    if (m_hover && m_hover->OnKeyDown(vk, repeat, mods))
        return 1;

    // The parent hears message 14 for every key that reaches this point, handled or not. A key
    // taken by a focused or hovered child never reaches it.
    const auto notify = [&] {
        if (m_notify_key && m_parent)
            m_parent->OnBaseMessage(m_id, 14, vk, mods);
    };
    if (OnControlKeyDown(vk, repeat, mods)) {
        notify();
        return 1;
    }
    {
        ScopedLock lock(m_controls_lock);
        for (MControl* child : m_controls) {
            if (child && child->OnKeyDown(vk, repeat, mods)) {
                notify();
                return 1;
            }
        }
    }
    notify();
    return 0;
}

int MControl::OnKeyUp(UINT, UINT, UINT) {
    return 0;
}

// This control's own tick runs every time. Children tick only when running and visible, and the
// result is 1 if any tick reported work.
int MControl::OnTimer() {
    int result = OnControlTimer();
    ScopedLock lock(m_controls_lock);
    for (MControl* child : m_controls) {
        if (child && child->m_run_timer && child->m_visible && child->OnTimer())
            result = 1;
    }
    return result;
}

// The areas that overlap this control are painted first, then the control, then its sub-controls.
void MControl::Draw(HDC& dc, CRect paint) {
    if (!m_visible || !Intersects(m_rect, paint))
        return;
    {
        ScopedLock lock(m_areas_lock);
        for (MControl* area : m_areas) {
            if (area && Intersects(area->m_rect, m_rect))
                area->Draw(dc, paint);
        }
    }
    DrawControl(dc, paint);
    DrawSubControls(dc, paint);
}

// The flag is set even when the size is unchanged. The DC is rebuilt only on a new size, so drawn
// contents survive repeated calls.
void MControl::UpdateMemDC(HDC& dc, int cx, int cy) {
    m_update = 1;
    if (m_mem_size == CSize(cx, cy))
        return;
    m_mem_size = CSize(cx, cy);
    CreateMemoryDC(dc, cx, cy, m_mem_dc, m_mem_bitmap, m_mem_old);
}

// Unlike UpdateMemDC, this always makes a new DC, and the old contents are lost.
void MControl::UpdateAnimateDC(HDC& dc, int cx, int cy) {
    m_anim_size = CSize(cx, cy);
    CreateMemoryDC(dc, cx, cy, m_anim_dc, m_anim_bitmap, m_anim_old);
    m_animate = 1;
}

void MControl::SetTooltip(const wchar_t* text) {
    m_tooltip = text ? CString(text) : CString();
}

void MControl::SetTooltip(CString text, CRect rect) {
    if (!m_manager)
        return;
    m_manager->SetTooltip(text.c_str(), rect);
    m_manager->SetTooltipCtrlID(static_cast<int>(m_id));
}

void MControl::ClearTooltip() {
    if (!m_manager)
        return;
    m_manager->ClearTooltip();
    m_manager->SetTooltipCtrlID(0);
}

CString MControl::GetTooltip() const {
    return m_tooltip;
}

void MControl::SetTooltipCtrlID(int) {}

int MControl::GetTooltipCtrlID() const {
    return 0;
}

// The result is always 0, found or not.
long MControl::SetCursorEx(const wchar_t* name) {
    if (!name)
        return 0;
    for (const CursorName& cursor : kCursors) {
        if (std::wcscmp(cursor.name, name) == 0) {
            m_cursor = ::LoadCursorW(nullptr, cursor.id);
            break;
        }
    }
    return 0;
}

HBITMAP MControl::GetDropBitmap() {
    return GetControlDropBitmap();
}

// With low 0, high 200 and value 10: kind 0 gives 10, or 190 from the end. Kind 1 gives the
// midpoint 100 plus or minus 10. Kind 2 gives 20 (10 percent), capped at high, so 150 gives 200.
// Any other kind gives 0.
int MControl::PositionItem2Value(const FS_POSITION_ITEM& item, int low, int high) {
    const int d = static_cast<int>(item.value);
    switch (item.kind) {
    case 0:
        return item.from_end ? high - d : low + d;
    case 1:
        return low + (high - low) / 2 + (item.from_end ? -d : d);
    case 2: {
        const float span = static_cast<float>(high - low) * item.value / 100.0f;
        return std::min(low + static_cast<int>(span), high);
    }
    default:
        return 0;
    }
}

} // namespace Veneer
