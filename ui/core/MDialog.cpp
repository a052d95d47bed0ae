/*
 * Runs a borderless, self-painted dialog whose window procedure passes each message to an
 * overridable handler, then to the paint manager m_paint_manager, then to the previous procedure
 * m_prev_proc. OnInitDialog must run before the painter knows the window: it calls Init and then
 * the derived InitUI. OnSize keeps m_client_rect current and calls UISize. Most other members
 * forward straight to the painter, which holds the controls, background, tooltips, messages and
 * shadow. The Do* buttons post a private close request, which becomes WM_CLOSE carrying the button
 * code.
 */
#include <veneer/MDialog.h>

#include <veneer/MControl.h>

namespace Veneer {

namespace {

// Sentinel for "no colour key": SetupBackTranslucent applies LWA_COLORKEY only when m_color_key
// differs from it, so this one colour can never itself serve as the key.
constexpr COLORREF kNoColorKey = 0xFFFFFF;
// Full alpha; any other m_alpha makes SetupBackTranslucent switch to layered alpha blending.
constexpr DWORD kOpaque = 255;
// The borderless style: no caption and no thick frame, clipping siblings and
// children, and the low style bit 0x08.
constexpr DWORD kBorderlessKeep = 0xFF3BFFFF;
constexpr DWORD kBorderlessAdd = 0x06000008;
// The default message box: 200 pixels wide, 58 high, 2 above the bottom edge.
constexpr LONG kMessageHalfWidth = 100;
constexpr LONG kMessageWidth = 200;
constexpr LONG kMessageTopFromBottom = 60;
constexpr LONG kMessageBottomFromBottom = 2;
// The control list kinds of the painter's factory.
constexpr unsigned kAreaList = 0;
constexpr unsigned kControlList = 1;

// Each half is cast through short so that coordinates left of or above the client area stay
// negative: a low word of 0xFFFB gives -5, not 65531.
CPoint PointOf(LPARAM lParam) {
    return CPoint(static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam)));
}

} // namespace

// Starts opaque and with no colour key, so SetupBackTranslucent leaves the extended style alone
// until one of them changes.
MDialog::MDialog()
    : m_color_key(kNoColorKey), m_alpha(kOpaque), m_msg_offset(0), m_tooltip_ctrl_id(0) {}

MDialog::~MDialog() = default;

// The hook sees the message first, the painter second; the default procedure
// only gets what the painter leaves. Hook results never reach the system.
LRESULT MDialog::OnWindowMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    // For the cases that break, the handler's return value is dropped, and the message always goes
    // on to the painter.
    switch (message) {
    case WM_CREATE:
        OnCreate(reinterpret_cast<CREATESTRUCTW*>(lParam));
        break;
    case WM_DESTROY:
        OnDestroy();
        break;
    case WM_SIZE:
        OnSize(static_cast<UINT>(wParam), LOWORD(lParam), HIWORD(lParam));
        break;
    case WM_PAINT:
        OnPaint();
        break;
    case WM_CLOSE:
        OnClose();
        break;
    // The painter covers every pixel, so the system never erases.
    case WM_ERASEBKGND:
        return 1;
    case WM_WINDOWPOSCHANGING:
        OnWindowPosChanging(reinterpret_cast<WINDOWPOS*>(lParam));
        break;
    case WM_WINDOWPOSCHANGED:
        OnWindowPosChanged(reinterpret_cast<WINDOWPOS*>(lParam));
        break;
    case WM_NCACTIVATE:
        OnNcActivate(static_cast<int>(wParam));
        break;
    case WM_TIMER:
        OnTimer(static_cast<UINT>(wParam));
        break;
    case WM_MOUSEMOVE:
        OnMouseMove(static_cast<UINT>(wParam), PointOf(lParam));
        break;
    case WM_LBUTTONDOWN:
        OnLButtonDown(static_cast<UINT>(wParam), PointOf(lParam));
        break;
    case WM_LBUTTONUP:
        OnLButtonUp(static_cast<UINT>(wParam), PointOf(lParam));
        break;
    case WM_LBUTTONDBLCLK:
        OnLButtonDblClk(static_cast<UINT>(wParam), PointOf(lParam));
        break;
    case WM_RBUTTONDOWN:
        OnRButtonDown(static_cast<UINT>(wParam), PointOf(lParam));
        break;
    case WM_RBUTTONUP:
        OnRButtonUp(static_cast<UINT>(wParam), PointOf(lParam));
        break;
    case WM_RBUTTONDBLCLK:
        OnRButtonDblClk(static_cast<UINT>(wParam), PointOf(lParam));
        break;
    case WM_MOUSEHOVER:
        OnMouseHover(static_cast<UINT>(wParam), lParam);
        break;
    case WM_MOUSELEAVE:
        OnMouseLeave(static_cast<UINT>(wParam), lParam);
        break;
    // The private close request never reaches the painter or m_prev_proc; its result is whatever
    // OnUserCloseWindow returns, which is 1 in the base class.
    case kCloseRequest:
        return OnUserCloseWindow(wParam, lParam);
    default:
        break;
    }
    // Any nonzero painter result ends the message here. A zero falls through to m_prev_proc, so
    // the painter cannot report a handled message whose result is 0.
    if (const LRESULT result = m_paint_manager.OnWindowMessage(message, wParam, lParam))
        return result;
    return CallWindowProcW(m_prev_proc, m_hwnd, message, wParam, lParam);
}

// Gives the painter the first look at queued messages and normalises its answer to TRUE or FALSE
// for the message loop.
BOOL MDialog::PreTranslateMessage(MSG* message) {
    return m_paint_manager.PreTranslateMessage(message) ? TRUE : FALSE;
}

// Runs after every Create, also when no window came: InitUI then still makes
// the controls, and the painter frees them with the dialog.
BOOL MDialog::OnInitDialog() {
    // Init comes before InitUI because CreateControl and CreateArea, which InitUI uses, go through
    // the painter.
    m_paint_manager.Init(m_hwnd, this);
    // Without a window, m_client_rect is not refreshed and InitUI receives its previous contents.
    if (::IsWindow(m_hwnd))
        GetClientRect(&m_client_rect);
    InitUI(m_client_rect);
    return TRUE;
}

// The painter lets go of everything it holds for the window here, GDI+
// objects included: the program may end GDI+ before it deletes this object.
void MDialog::OnDestroyMessage(HWND window) {
    // Only the painter's own window releases its data; a destroy for any other window still
    // reaches PostNcDestroy.
    if (window == m_paint_manager.GetPaintWnd())
        m_paint_manager.DestroyData();
    PostNcDestroy();
}

// Returns a screen point on the control's bottom edge: placement 1 picks the midpoint, 2 the right
// corner, and any other value the left corner. Example: a control at (10,20)-(110,50) with
// placement 1 gives client point (60,50) before ClientToScreen. A null control yields (0,0), which
// SetAirBladderMsg rejects.
POINT MDialog::GetAirBladderPoint(MControl* control, UINT placement) {
    if (!control)
        return POINT{0, 0};
    const CRect rect = control->GetRect();
    POINT anchor{rect.left, rect.bottom};
    if (placement == 1)
        anchor.x = rect.left + rect.Width() / 2;
    else if (placement == 2)
        anchor.x = rect.right;
    ClientToScreen(&anchor);
    return anchor;
}

void MDialog::OnMinimize() {
    ShowWindow(SW_MINIMIZE);
}

// Toggles the state: a zoomed window is restored and any other window is maximised.
void MDialog::OnMaximize() {
    ShowWindow(::IsZoomed(m_hwnd) ? SW_RESTORE : SW_MAXIMIZE);
}

// Hook for derived dialogs: InitUI runs once from OnInitDialog, UISize on each WM_SIZE with a
// usable size, and both receive the client rectangle.
void MDialog::InitUI(CRect) {}

void MDialog::UISize(CRect) {}

// Default sink for control events arriving through OnBaseMessage.
LRESULT MDialog::OnMessage(UINT, UINT, WPARAM, LPARAM) {
    return 0;
}

// Turns the close request into an asynchronous WM_CLOSE carrying the same code and extra value,
// and reports 1 as the request's result.
LRESULT MDialog::OnUserCloseWindow(WPARAM code, LPARAM extra) {
    PostMessageW(WM_CLOSE, code, extra);
    return 1;
}

BOOL MDialog::OnCreate(CREATESTRUCTW*) {
    // Applied during WM_CREATE so the window never appears with a caption or frame; style bits
    // outside the mask survive.
    const auto style = static_cast<DWORD>(GetWindowLongW(m_hwnd, GWL_STYLE));
    SetWindowLongW(m_hwnd, GWL_STYLE,
                   static_cast<LONG>((style & kBorderlessKeep) | kBorderlessAdd));
    return TRUE;
}

// A WM_SIZE during CreateWindowExW comes before OnInitDialog: the painter does
// not know the window yet, so this reads the window itself.
BOOL MDialog::OnSize(UINT, int, int) {
    const bool alive = ::IsWindow(m_hwnd) != FALSE;
    // Translucency is skipped only for a live minimised window. A dead handle still calls
    // SetupBackTranslucent, which then returns at once.
    if (!(alive && ::IsIconic(m_hwnd)))
        SetupBackTranslucent();
    if (alive)
        GetClientRect(&m_client_rect);
    // A client area of one pixel or less in either direction skips UISize.
    if (m_client_rect.Width() > 1 && m_client_rect.Height() > 1)
        UISize(m_client_rect);
    // FALSE means no erase, which matches the WM_ERASEBKGND handling because the painter redraws
    // everything.
    if (alive)
        InvalidateRect(m_client_rect, FALSE);
    return FALSE;
}

// The default input hooks do nothing. Where OnWindowMessage calls them, their FALSE is ignored and
// the message still reaches the painter.
BOOL MDialog::OnMouseMove(UINT, CPoint) {
    return FALSE;
}

BOOL MDialog::OnMouseLeave(UINT, LPARAM) {
    return FALSE;
}

BOOL MDialog::OnMouseHover(UINT, LPARAM) {
    return FALSE;
}

BOOL MDialog::OnMouseWheel(UINT, short, CPoint) {
    return FALSE;
}

BOOL MDialog::OnLButtonDown(UINT, CPoint) {
    return FALSE;
}

BOOL MDialog::OnLButtonUp(UINT, CPoint) {
    return FALSE;
}

BOOL MDialog::OnLButtonDblClk(UINT, CPoint) {
    return FALSE;
}

BOOL MDialog::OnRButtonDown(UINT, CPoint) {
    return FALSE;
}

BOOL MDialog::OnRButtonUp(UINT, CPoint) {
    return FALSE;
}

BOOL MDialog::OnRButtonDblClk(UINT, CPoint) {
    return FALSE;
}

BOOL MDialog::OnKeyDown(UINT, UINT, UINT) {
    return FALSE;
}

BOOL MDialog::OnNcHitTest(CPoint) {
    return FALSE;
}

BOOL MDialog::OnGetMinMaxInfo(MINMAXINFO*) {
    return FALSE;
}

BOOL MDialog::OnNcCalcSize(int, NCCALCSIZE_PARAMS*) {
    return FALSE;
}

BOOL MDialog::OnNcActivate(int) {
    return FALSE;
}

// Returns TRUE, but like every hook dispatched from OnWindowMessage its result does not change
// what that procedure returns.
BOOL MDialog::OnWindowPosChanging(WINDOWPOS*) {
    return TRUE;
}

BOOL MDialog::OnWindowPosChanged(WINDOWPOS*) {
    return TRUE;
}

BOOL MDialog::OnPaint() {
    return FALSE;
}

void MDialog::OnTimer(UINT) {}

BOOL MDialog::OnNcPaint() {
    return FALSE;
}

// WM_CLOSE goes on to the painter and m_prev_proc whatever this returns, so an override cannot
// veto the close through its result.
BOOL MDialog::OnClose() {
    return TRUE;
}

BOOL MDialog::OnDestroy() {
    return FALSE;
}

// Last call made from OnDestroyMessage, after the painter has released its data.
BOOL MDialog::PostNcDestroy() {
    return FALSE;
}

// Name compared by MObject::IsClass.
const wchar_t* MDialog::GetClassNameW() {
    return L"MDialog";
}

// Controls report their events here; the base class hands them on to the overridable OnMessage.
LRESULT MDialog::OnBaseMessage(UINT id, UINT event, WPARAM value, LPARAM extra) {
    return OnMessage(id, event, value, extra);
}

LRESULT MDialog::OnControlUpdate(CRect area, int erase, MControl* control) {
    return m_paint_manager.OnControlUpdate(area, erase, control);
}

MControl* MDialog::CreateControl(const wchar_t* className, UINT id, CRect rect, const wchar_t* text,
                                 int visible, int enabled) {
    // The list kind, kControlList here and kAreaList in CreateArea, is the only difference between
    // the two factory calls.
    return m_paint_manager.CreateControl(kControlList, this, className, id, rect, text, visible,
                                         enabled);
}

MControl* MDialog::CreateArea(const wchar_t* className, UINT id, CRect rect, const wchar_t* text,
                              int visible, int enabled) {
    return m_paint_manager.CreateControl(kAreaList, this, className, id, rect, text, visible,
                                         enabled);
}

MControl* MDialog::GetControl(UINT id) {
    return m_paint_manager.GetControl(id);
}

std::vector<MControl*>* MDialog::GetControls() {
    return m_paint_manager.GetControls();
}

void MDialog::SetFocusControl(MControl* control) {
    m_paint_manager.SetFocusControl(control);
}

BOOL MDialog::LoadBKImage(CString fileName) {
    return m_paint_manager.LoadBKImage(fileName);
}

BOOL MDialog::LoadBKImage(UINT resourceId, CString resourceType) {
    return m_paint_manager.LoadBKImage(resourceId, resourceType);
}

void MDialog::SetBackMode(enumBackMode mode, int value) {
    m_paint_manager.SetBackMode(mode, value);
}

void MDialog::SetScrollResID(UINT vertical, UINT horizontal) {
    m_paint_manager.SetScrollResID(vertical, horizontal);
}

void MDialog::SetLayeredWindow(int on) {
    m_paint_manager.SetLayeredWindow(on);
}

void MDialog::EnableWndDrag(int on) {
    m_paint_manager.EnableWndDrag(on);
}

void MDialog::EnableDrawInfo(int on) {
    m_paint_manager.EnableDrawInfo(on);
}

// Alpha wins over the colour key; with neither the extended style stays as it is.
void MDialog::SetupBackTranslucent() {
    if (!::IsWindow(m_hwnd))
        return;
    // Alpha uses LWA_ALPHA with key 0. Colour keying passes full alpha, but with only LWA_COLORKEY
    // set that alpha value is ignored.
    if (m_alpha != kOpaque) {
        ModifyExStyle(0, WS_EX_LAYERED, 0);
        SetLayeredWindowAttributes(m_hwnd, 0, static_cast<BYTE>(m_alpha), LWA_ALPHA);
    } else if (m_color_key != kNoColorKey) {
        ModifyExStyle(0, WS_EX_LAYERED, 0);
        SetLayeredWindowAttributes(m_hwnd, m_color_key, static_cast<BYTE>(kOpaque), LWA_COLORKEY);
    }
}

void MDialog::SetMTimer(UINT milliseconds) {
    m_paint_manager.SetMTimer(milliseconds);
}

void MDialog::KillMTimer(UINT id) {
    m_paint_manager.KillMTimer(id);
}

void MDialog::SetTooltip(CString text, CRect area) {
    m_paint_manager.SetTooltip(text.c_str(), area);
}

void MDialog::ClearTooltip() {
    m_paint_manager.ClearTooltip();
}

void MDialog::SetTooltipCtrlID(int id) {
    m_tooltip_ctrl_id = id;
}

int MDialog::GetTooltipCtrlID() const {
    return m_tooltip_ctrl_id;
}

// An empty area selects the default box, centred horizontally near the bottom of the client area
// and shifted by m_msg_offset.
void MDialog::SetMessage(CString text, CRect area, MsgLevel level) {
    if (area.IsRectEmpty()) {
        if (::IsWindow(m_hwnd))
            GetClientRect(&area);
        // Example: a 400x300 client area gives left 100, right 300, top 240 and bottom 298, before
        // the offset is applied.
        area.left = (area.right - area.left) / 2 - kMessageHalfWidth;
        area.right = area.left + kMessageWidth;
        area.top = area.bottom - kMessageTopFromBottom;
        area.bottom -= kMessageBottomFromBottom;
        // A positive m_msg_offset moves the box down; the constructor sets it to 0.
        area.OffsetRect(0, m_msg_offset);
    }
    m_paint_manager.SetMessage(text, area, level);
}

void MDialog::SetProgress(int percent, CString text, CRect area) {
    m_paint_manager.SetProgress(percent, text, area);
}

// An anchor with either coordinate at 0 is rejected, which covers the (0,0) that
// GetAirBladderPoint returns for a null control. The bubble always opens below the anchor and is
// shown at once.
BOOL MDialog::SetAirBladderMsg(const wchar_t* text, POINT anchor, AIRBLADDER_TYPE type) {
    if (anchor.x == 0 || anchor.y == 0)
        return FALSE;
    m_paint_manager.SetAirBladderMsg(text, anchor, type, AIRBLADDER_MODE_BELOW);
    m_paint_manager.ShowAirBladder(SW_SHOW, 0);
    return TRUE;
}

void MDialog::CreateShadow(int show, bool reRegister) {
    m_paint_manager.CreateShadow(show, reRegister);
}

void MDialog::SetShadowShow(int show) {
    m_paint_manager.SetShadowShow(show);
}

BOOL MDialog::SetSize(int size) {
    return m_paint_manager.SetSize(size);
}

BOOL MDialog::SetSharpness(unsigned sharpness) {
    return m_paint_manager.SetSharpness(sharpness);
}

BOOL MDialog::SetDarkness(unsigned darkness) {
    return m_paint_manager.SetDarkness(darkness);
}

BOOL MDialog::SetPosition(int x, int y) {
    return m_paint_manager.SetPosition(x, y);
}

BOOL MDialog::SetShadowColor(unsigned long color) {
    return m_paint_manager.SetShadowColor(color);
}

void MDialog::SetShadowImage(const wchar_t* fileName, CRect corners) {
    m_paint_manager.SetShadowImage(fileName, corners);
}

void MDialog::SetShadowImage(UINT resourceId, CRect corners) {
    m_paint_manager.SetShadowImage(resourceId, corners);
}

void MDialog::DoOK() {
    PostCloseRequest(IDOK);
}

void MDialog::DoCancel() {
    PostCloseRequest(IDCANCEL);
}

// Close is reported as IDCANCEL, the same code as Cancel.
void MDialog::DoClose() {
    PostCloseRequest(IDCANCEL);
}

void MDialog::DoYes() {
    PostCloseRequest(IDYES);
}

void MDialog::DoNo() {
    PostCloseRequest(IDNO);
}

// Posted, so any thread may ask while the object lives.
void MDialog::PostCloseRequest(UINT code) {
    // The code travels in wParam with lParam 0, and OnUserCloseWindow passes both on as WM_CLOSE's
    // parameters.
    PostMessageW(kCloseRequest, code, 0);
}

} // namespace Veneer
