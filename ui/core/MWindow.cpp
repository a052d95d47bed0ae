/*
 * Ties a C++ object to a Win32 window so that the window's messages reach the object's virtual
 * handlers. Create registers either a class of its own or a superclass of an existing class, then
 * passes the object through CreateWindowExW. Route attaches the object on WM_NCCREATE, in the user
 * data or, for superclasses, in a window property; it forwards later messages to OnWindowMessage
 * and detaches the object on WM_NCDESTROY. OnWindowMessage hands messages on to m_prev_proc, which
 * is DefWindowProcW unless superclass registration replaced it. Most other members wrap one API
 * call and return zero, FALSE, null or -1 when the object has no window.
 */
#include <veneer/MWindow.h>

#include <veneer/Manager.h>

#include <initializer_list>
#include <string>

namespace Veneer {

namespace {

constexpr wchar_t kDefaultTitle[] = L"MWindow";
constexpr DWORD kDefaultStyle = 0x80B;
constexpr CRect kDefaultRect(0, 0, 800, 600);
constexpr UINT kClassStyle = CS_VREDRAW | CS_HREDRAW | CS_DBLCLKS;
// Recomputes the frame only: no size, move, z-order change or activation.
constexpr UINT kFrameOnly = SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE;
// Super-classed windows keep their object in this property, because the class
// procedure they inherit may use the user data for itself.
constexpr wchar_t kControlProperty[] = L"Control";
// ShowModal returns this when it is called without a live window, so no modal loop ran.
constexpr UINT kNoWindow = 0xFFFFFFFF;

// Both creation paths accept a class that already exists, so a second object of the same class can
// still be created; GetLastError is only consulted when the atom is 0.
BOOL Registered(ATOM atom) {
    return atom != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

MWindow* AttachedObject(HWND window, bool superClassed) {
    if (superClassed)
        return static_cast<MWindow*>(GetPropW(window, kControlProperty));
    return reinterpret_cast<MWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
}

void Attach(HWND window, bool superClassed, MWindow* object) {
    if (superClassed)
        SetPropW(window, kControlProperty, object);
    else
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(object));
}

void Detach(HWND window, bool superClassed) {
    if (superClassed)
        RemovePropW(window, kControlProperty);
    else
        SetWindowLongPtrW(window, GWLP_USERDATA, 0);
}

// Returns FALSE and touches nothing when the bits would not change: old 0x10 with remove 0x10 and
// add 0x10 gives 0x10 again. A zero positionFlags stores the style without a SetWindowPos, so the
// frame is not recomputed.
BOOL ChangeStyle(HWND window, int index, DWORD remove, DWORD add, UINT positionFlags) {
    const auto old = static_cast<DWORD>(GetWindowLongW(window, index));
    const DWORD updated = (old & ~remove) | add;
    if (updated == old)
        return FALSE;
    SetWindowLongW(window, index, static_cast<LONG>(updated));
    if (positionFlags != 0)
        ::SetWindowPos(window, nullptr, 0, 0, 0, 0, positionFlags | kFrameOnly);
    return TRUE;
}

using PointConversion = BOOL(WINAPI*)(HWND, LPPOINT);

// The bottom-right corner is converted only when the top-left one was.
BOOL ConvertCorners(HWND window, RECT* rect, PointConversion convert) {
    POINT topLeft{rect->left, rect->top};
    if (!convert(window, &topLeft))
        return FALSE;
    rect->left = topLeft.x;
    rect->top = topLeft.y;
    POINT bottomRight{rect->right, rect->bottom};
    if (!convert(window, &bottomRight))
        return FALSE;
    rect->right = bottomRight.x;
    rect->bottom = bottomRight.y;
    return TRUE;
}

} // namespace

// The routing shared by WndProc and ControlProc; they differ only in where the
// object is kept.
LRESULT MWindow::Route(HWND window, UINT message, WPARAM wParam, LPARAM lParam, bool superClassed) {
    // Messages that arrive before WM_NCCREATE find no object yet and take the DefWindowProcW
    // branch below.
    MWindow* object = nullptr;
    if (message == WM_NCCREATE) {
        // Null when someone created a window of our class without an object.
        object = static_cast<MWindow*>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
        if (object) {
            Attach(window, superClassed, object);
            // Setting the handle here lets OnWindowMessage use m_hwnd for creation messages,
            // before CreateWindowExW has returned.
            object->m_hwnd = window;
        }
    } else {
        object = AttachedObject(window, superClassed);
        // The previous procedure runs first, while the object is still attached. The object is
        // then detached and m_hwnd cleared before OnDestroyMessage, which therefore receives the
        // handle as an argument.
        if (object && message == WM_NCDESTROY) {
            const LRESULT result =
                CallWindowProcW(object->m_prev_proc, window, message, wParam, lParam);
            Detach(window, superClassed);
            object->m_hwnd = nullptr;
            object->OnDestroyMessage(window);
            return result;
        }
    }
    // Windows without an attached object get default handling, not m_prev_proc.
    if (!object)
        return DefWindowProcW(window, message, wParam, lParam);
    return object->OnWindowMessage(message, wParam, lParam);
}

// m_prev_proc starts as DefWindowProcW, so an own-class window's unhandled messages get default
// handling; RegisterSuperClass replaces it with the base class procedure.
MWindow::MWindow() noexcept
    : m_hwnd_parent(nullptr), m_hwnd(nullptr), m_prev_proc(DefWindowProcW) {}

// A window that outlives its object would otherwise route its messages into freed
// memory. A copy refers to the same window but is not the attached object, so its
// destruction leaves the attachment alone.
MWindow::~MWindow() {
    if (!HasLiveWindow())
        return;
    // The object does not record which store it used, so both are checked, and only an entry
    // pointing at this object is removed.
    for (const bool superClassed : {false, true}) {
        if (AttachedObject(m_hwnd, superClassed) == this)
            Detach(m_hwnd, superClassed);
    }
}

// Serves as both the registered class name and the name passed to CreateWindowExW; derived classes
// that share a name share one registration.
const wchar_t* MWindow::GetWindowClassName() {
    return L"MWindow";
}

// Null selects RegisterWindowClass in Create; a name selects superclassing of that existing class.
const wchar_t* MWindow::GetSuperClassName() {
    return nullptr;
}

BOOL MWindow::ShowWindow(int command) {
    // Uses HasHandle, which checks only the handle value, not IsWindow.
    return HasHandle() ? ::ShowWindow(m_hwnd, command) : FALSE;
}

// Every message not handled by an override ends in m_prev_proc.
LRESULT MWindow::OnWindowMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    return CallWindowProcW(m_prev_proc, m_hwnd, message, wParam, lParam);
}

BOOL MWindow::PreTranslateMessage(MSG*) {
    return FALSE;
}

BOOL MWindow::OnInitDialog() {
    return TRUE;
}

void MWindow::OnDestroyMessage(HWND) {}

HWND MWindow::Create(HWND parent) {
    return Create(parent, kDefaultRect);
}

HWND MWindow::Create(HWND parent, CRect rect) {
    return Create(parent, kDefaultTitle, kDefaultStyle, 0, rect, nullptr);
}

HWND MWindow::Create(HWND parent, const wchar_t* title, DWORD style, DWORD exStyle, CRect rect) {
    return Create(parent, title, style, exStyle, rect, nullptr);
}

HWND MWindow::Create(HWND parent, const wchar_t* title, DWORD style, DWORD exStyle, CRect rect,
                     HMENU menu) {
    // A second Create on an object that still owns a live window returns that window without
    // creating another.
    if (HasLiveWindow())
        return m_hwnd;
    m_hwnd_parent = parent;
    // Registration runs on every Create, so each object fetches m_prev_proc even when the class
    // already exists.
    const BOOL registered = GetSuperClassName() ? RegisterSuperClass() : RegisterWindowClass();
    if (!registered)
        return nullptr;
    // The window procedure stores the handle during creation already; a window
    // destroyed before CreateWindowExW returns leaves null here.
    m_hwnd = CreateWindowExW(exStyle, GetWindowClassName(), title, style, rect.left, rect.top,
                             rect.Width(), rect.Height(), parent, menu, Manager::m_hInstance, this);
    // Called whether or not CreateWindowExW succeeded; its result is ignored.
    OnInitDialog();
    return m_hwnd;
}

BOOL MWindow::RegisterWindowClass() {
    WNDCLASSW windowClass{};
    windowClass.style = kClassStyle;
    windowClass.lpfnWndProc = WndProc;
    windowClass.hInstance = Manager::m_hInstance;
    windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    windowClass.lpszClassName = GetWindowClassName();
    return Registered(RegisterClassW(&windowClass));
}

BOOL MWindow::RegisterSuperClass() {
    const wchar_t* superClass = GetSuperClassName();
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof(windowClass);
    // System classes are looked up first (null instance), then classes of this module.
    if (!GetClassInfoExW(nullptr, superClass, &windowClass) &&
        !GetClassInfoExW(Manager::m_hInstance, superClass, &windowClass))
        return FALSE;
    m_prev_proc = windowClass.lpfnWndProc;
    // The copy is re-registered in this module under our own name, with ControlProc in front of
    // the base procedure kept in m_prev_proc.
    windowClass.hInstance = Manager::m_hInstance;
    windowClass.lpfnWndProc = ControlProc;
    windowClass.lpszClassName = GetWindowClassName();
    return Registered(RegisterClassExW(&windowClass));
}

LRESULT CALLBACK MWindow::WndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return Route(window, message, wParam, lParam, false);
}

LRESULT CALLBACK MWindow::ControlProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return Route(window, message, wParam, lParam, true);
}

// Disables the owner and runs a private message loop until this window no longer exists or
// GetMessageW returns 0 or -1. The result is the wParam of a WM_CLOSE posted to this window, else
// 0.
UINT MWindow::ShowModal(int showCommand) {
    if (!HasLiveWindow())
        return kNoWindow;
    const HWND owner = ::GetWindow(m_hwnd, GW_OWNER);
    UINT endCode = 0;
    ::ShowWindow(m_hwnd, showCommand);
    ::EnableWindow(owner, FALSE);

    MSG message{};
    bool quit = false;
    while (::IsWindow(m_hwnd)) {
        const BOOL got = GetMessageW(&message, nullptr, 0, 0);
        // 0 means WM_QUIT, which is posted again below with its exit code; -1 ends the loop
        // without reposting.
        if (got <= 0) {
            quit = got == 0;
            break;
        }
        // Only a posted WM_CLOSE passes through here. The owner is enabled and focused before
        // dispatch, so that it can take activation when this window is destroyed.
        if (message.message == WM_CLOSE && message.hwnd == m_hwnd) {
            endCode = static_cast<UINT>(message.wParam);
            ::EnableWindow(owner, TRUE);
            ::SetFocus(owner);
        }
        // The default PreTranslateMessage returns FALSE, so every message is translated and
        // dispatched.
        if (!PreTranslateMessage(&message)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
    }
    ::EnableWindow(owner, TRUE);
    ::SetFocus(owner);
    // An outer loop has to see the quit message too.
    if (quit)
        PostQuitMessage(static_cast<int>(message.wParam));
    return endCode;
}

HWND MWindow::GetSafeHwnd() const {
    return m_hwnd;
}

HWND MWindow::GetParentHwnd() const {
    return m_hwnd_parent;
}

DWORD MWindow::GetStyle() const {
    return HasHandle() ? static_cast<DWORD>(GetWindowLongW(m_hwnd, GWL_STYLE)) : 0;
}

DWORD MWindow::GetExStyle() const {
    return HasHandle() ? static_cast<DWORD>(GetWindowLongW(m_hwnd, GWL_EXSTYLE)) : 0;
}

BOOL MWindow::ModifyStyle(DWORD remove, DWORD add, UINT positionFlags) {
    return HasHandle() ? ChangeStyle(m_hwnd, GWL_STYLE, remove, add, positionFlags) : FALSE;
}

BOOL MWindow::ModifyExStyle(DWORD remove, DWORD add, UINT positionFlags) {
    return HasHandle() ? ChangeStyle(m_hwnd, GWL_EXSTYLE, remove, add, positionFlags) : FALSE;
}

BOOL MWindow::GetClientRect(RECT* rect) const {
    return HasLiveWindow() ? ::GetClientRect(m_hwnd, rect) : FALSE;
}

BOOL MWindow::GetWindowRect(RECT* rect) const {
    return HasLiveWindow() ? ::GetWindowRect(m_hwnd, rect) : FALSE;
}

void MWindow::SetWindowTextW(const wchar_t* text) {
    if (HasLiveWindow())
        ::SetWindowTextW(m_hwnd, text);
}

void MWindow::GetWindowTextW(CString& text) const {
    if (!HasLiveWindow())
        return;
    // One extra unit for the terminator; the reported length can exceed the text, so the copied
    // count sets the result. Length 5 gives a 6-unit buffer and at most 5 copied.
    std::wstring buffer(static_cast<std::size_t>(::GetWindowTextLengthW(m_hwnd)) + 1, L'\0');
    const int copied = ::GetWindowTextW(m_hwnd, buffer.data(), static_cast<int>(buffer.size()));
    text = CString(buffer.c_str(), static_cast<std::size_t>(copied));
}

int MWindow::GetWindowTextLengthW() const {
    // -1 tells "no window" apart from an empty title, which gives 0.
    return HasLiveWindow() ? ::GetWindowTextLengthW(m_hwnd) : -1;
}

BOOL MWindow::EnableWindow(BOOL enable) {
    return HasLiveWindow() ? ::EnableWindow(m_hwnd, enable) : FALSE;
}

BOOL MWindow::IsWindowEnabled() const {
    return HasLiveWindow() ? ::IsWindowEnabled(m_hwnd) : FALSE;
}

BOOL MWindow::IsWindowVisible() const {
    return HasLiveWindow() ? ::IsWindowVisible(m_hwnd) : FALSE;
}

BOOL MWindow::IsIconic() const {
    return HasLiveWindow() ? ::IsIconic(m_hwnd) : FALSE;
}

void MWindow::InvalidateRect(CRect rect, BOOL erase) {
    if (HasLiveWindow())
        ::InvalidateRect(m_hwnd, &rect, erase);
}

HWND MWindow::SetCapture() {
    return HasLiveWindow() ? ::SetCapture(m_hwnd) : nullptr;
}

HWND MWindow::SetFocus() {
    return HasLiveWindow() ? ::SetFocus(m_hwnd) : nullptr;
}

BOOL MWindow::ReleaseCapture() {
    return HasLiveWindow() ? ::ReleaseCapture() : FALSE;
}

UINT_PTR MWindow::SetTimer(UINT_PTR id, UINT milliseconds, TIMERPROC procedure) {
    return HasLiveWindow() ? ::SetTimer(m_hwnd, id, milliseconds, procedure) : 0;
}

BOOL MWindow::KillTimer(UINT_PTR id) {
    return HasLiveWindow() ? ::KillTimer(m_hwnd, id) : FALSE;
}

BOOL MWindow::ClientToScreen(POINT* point) const {
    return HasLiveWindow() ? ::ClientToScreen(m_hwnd, point) : FALSE;
}

BOOL MWindow::ScreenToClient(POINT* point) const {
    return HasLiveWindow() ? ::ScreenToClient(m_hwnd, point) : FALSE;
}

BOOL MWindow::ClientToScreen(RECT* rect) const {
    return HasLiveWindow() ? ConvertCorners(m_hwnd, rect, ::ClientToScreen) : FALSE;
}

BOOL MWindow::ScreenToClient(RECT* rect) const {
    return HasLiveWindow() ? ConvertCorners(m_hwnd, rect, ::ScreenToClient) : FALSE;
}

BOOL MWindow::SetWindowPos(HWND insertAfter, int x, int y, int width, int height, UINT flags) {
    return HasLiveWindow() ? ::SetWindowPos(m_hwnd, insertAfter, x, y, width, height, flags)
                           : FALSE;
}

BOOL MWindow::MoveWindow(int x, int y, int width, int height, BOOL repaint) {
    return HasLiveWindow() ? ::MoveWindow(m_hwnd, x, y, width, height, repaint) : FALSE;
}

BOOL MWindow::MoveWindow(const RECT* rect, BOOL repaint) {
    // Converts corners to a size: {10,20,110,70} moves to 10,20 with width 100 and height 50.
    return MoveWindow(rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top,
                      repaint);
}

BOOL MWindow::DestroyWindow() {
    return HasLiveWindow() ? ::DestroyWindow(m_hwnd) : FALSE;
}

LRESULT MWindow::SendMessageW(UINT message, WPARAM wParam, LPARAM lParam) {
    return HasHandle() ? ::SendMessageW(m_hwnd, message, wParam, lParam) : 0;
}

LRESULT MWindow::PostMessageW(UINT message, WPARAM wParam, LPARAM lParam) {
    return HasHandle() ? ::PostMessageW(m_hwnd, message, wParam, lParam) : 0;
}

// The icons are not freed here: the window keeps using them.
void MWindow::SetIcon(UINT resourceId) {
    if (!HasLiveWindow())
        return;
    // Loads the same icon resource at the size given, once for the big and once for the small
    // system metric.
    const auto load = [resourceId](int width, int height) {
        return reinterpret_cast<LPARAM>(LoadImageW(Manager::m_hInstance,
                                                   MAKEINTRESOURCEW(resourceId), IMAGE_ICON, width,
                                                   height, LR_DEFAULTCOLOR));
    };
    SendMessageW(WM_SETICON, ICON_BIG,
                 load(GetSystemMetrics(SM_CXICON), GetSystemMetrics(SM_CYICON)));
    SendMessageW(WM_SETICON, ICON_SMALL,
                 load(GetSystemMetrics(SM_CXSMICON), GetSystemMetrics(SM_CYSMICON)));
}

// Centres on other's window if it has one, else on the parent for a child window or on the owner
// for others, keeping the result inside the available area.
void MWindow::CenterWindow(MWindow* other) {
    if (!HasLiveWindow())
        return;
    const bool child = (GetStyle() & WS_CHILD) != 0;
    HWND reference = nullptr;
    if (other && other->m_hwnd)
        reference = other->m_hwnd;
    else
        reference = child ? ::GetParent(m_hwnd) : ::GetWindow(m_hwnd, GW_OWNER);

    CRect window;
    ::GetWindowRect(m_hwnd, &window);
    const LONG width = window.Width();
    const LONG height = window.Height();

    CRect area;
    CRect centre;
    // For a child window, the area is the parent's client rectangle and the centre is the
    // reference's client rectangle mapped into parent coordinates.
    if (child) {
        const HWND parent = ::GetParent(m_hwnd);
        ::GetClientRect(parent, &area);
        ::GetClientRect(reference, &centre);
        ::MapWindowPoints(reference, parent, reinterpret_cast<POINT*>(&centre), 2);
    } else {
        // A hidden or minimized reference is dropped, so the window centres on the monitor's work
        // area instead.
        if (reference) {
            const auto style = static_cast<DWORD>(GetWindowLongW(reference, GWL_STYLE));
            if (!(style & WS_VISIBLE) || (style & WS_MINIMIZE))
                reference = nullptr;
        }
        MONITORINFO monitor{};
        monitor.cbSize = sizeof(monitor);
        GetMonitorInfoW(MonitorFromWindow(reference ? reference : m_hwnd, MONITOR_DEFAULTTONEAREST),
                        &monitor);
        area = monitor.rcWork;
        if (reference)
            ::GetWindowRect(reference, &centre);
        else
            centre = area;
    }

    // Clamped to the far edges first, so that a window larger than the area ends
    // up at the area's left and top.
    const auto place = [](LONG centreLow, LONG centreHigh, LONG size, LONG areaLow, LONG areaHigh) {
        // The centre 0..800 and width 300 in area 0..1024 give 400-150=250. Width 1200 gives -200,
        // then 1024-1200=-176 for the right edge, then 0 for the left.
        LONG position = (centreLow + centreHigh) / 2 - size / 2;
        if (position + size > areaHigh)
            position = areaHigh - size;
        if (position < areaLow)
            position = areaLow;
        return position;
    };
    const LONG x = place(centre.left, centre.right, width, area.left, area.right);
    const LONG y = place(centre.top, centre.bottom, height, area.top, area.bottom);
    ::SetWindowPos(m_hwnd, nullptr, x, y, -1, -1, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// Brings the window to the foreground, then restores it if minimized or else shows it.
void MWindow::BringToTop() {
    if (!HasLiveWindow())
        return;
    const DWORD ownThread = GetWindowThreadProcessId(m_hwnd, nullptr);
    const DWORD foregroundThread = GetWindowThreadProcessId(GetForegroundWindow(), nullptr);
    if (foregroundThread == ownThread) {
        SetForegroundWindow(m_hwnd);
    } else {
        // When another thread owns the foreground, its input is attached to this window's thread
        // just around SetForegroundWindow, then detached again.
        AttachThreadInput(foregroundThread, ownThread, TRUE);
        AllowSetForegroundWindow(ASFW_ANY);
        SetForegroundWindow(m_hwnd);
        AttachThreadInput(foregroundThread, ownThread, FALSE);
    }
    ::ShowWindow(m_hwnd, (GetStyle() & WS_MINIMIZE) ? SW_RESTORE : SW_SHOW);
}

// Checks the value only, so the style and message wrappers still call the API on a destroyed
// handle.
bool MWindow::HasHandle() const {
    return m_hwnd && m_hwnd != INVALID_HANDLE_VALUE;
}

// False for a null handle as well as for a destroyed window.
bool MWindow::HasLiveWindow() const {
    return ::IsWindow(m_hwnd);
}

} // namespace Veneer
