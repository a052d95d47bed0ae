/*
 * Draws a soft drop shadow behind a dialog in a separate layered, click-through window that
 * follows the dialog by subclassing its window procedure. Create records the dialog in a
 * process-wide map, creates the shadow window and installs ParentProc, which finds the shadow
 * through the map to move, resize, show, hide and reorder it before calling the saved procedure.
 * Update renders either an image framed by the m_corners margins or, through MakeShadow, a
 * computed blur of the dialog's region, then passes it to UpdateLayeredWindow. Setters check their
 * range and call Refresh. Initialize must register the window class before Create runs.
 */
#include <veneer/MShadow.h>

#include <veneer/CRect.h>
#include <veneer/MRender.h>
#include <veneer/Manager.h>
#include <veneer/PaintManager.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace Veneer {

// Set once the class is registered; Initialize registers again only when forced.
int MShadow::s_bHasInit = 0;

namespace {

constexpr wchar_t kShadowClass[] = L"ShadowWnd";
// The dialog's own procedure, kept on the dialog too: a procedure installed
// over ours later keeps calling ParentProc, which must still find it after the
// shadow object is gone.
constexpr wchar_t kParentProcProperty[] = L"VeneerShadowParentProc";
// Layered so that UpdateLayeredWindow can supply per-pixel alpha, and transparent so that mouse
// input passes through to the windows below.
constexpr DWORD kShadowExStyle = WS_EX_LAYERED | WS_EX_TRANSPARENT;
constexpr DWORD kShadowStyle = 0x80880000;
constexpr DWORD kMinimizedOrMaximized = WS_MINIMIZE | WS_MAXIMIZE;
// Places the shadow in z-order without moving, sizing, redrawing or activating it.
constexpr UINT kBehindParent = SWP_NOSIZE | SWP_NOMOVE | SWP_NOREDRAW | SWP_NOACTIVATE;
// Bound for size, sharpness and both offsets; size and offsets may be negative, sharpness may not.
constexpr int kLimit = 35;

// A row of the dialog's region: columns start <= x < end; start >= end is empty.
struct Span {
    int start;
    int end;
};

// Inclusive at both ends: InRange(35, -35, 35) is true.
bool InRange(int value, int low, int high) {
    return value >= low && value <= high;
}

// Starts zeroed, so a failed GetWindowRect yields an empty rectangle.
RECT WindowRect(HWND window) {
    RECT rect{};
    ::GetWindowRect(window, &rect);
    return rect;
}

// Formats the last error for a debugger; the text itself is not used.
void ReportLastError() {
    wchar_t text[256] = {};
    FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                   GetLastError(), 0, text, static_cast<DWORD>(std::size(text)), nullptr);
}

// The bottom-up bitmap seen by image line, with every write clipped to it.
class ShadowBitmap {
public:
    ShadowBitmap(std::uint32_t* pixels, int width, int height)
        : m_pixels(pixels), m_width(width), m_height(height) {}

    int Width() const { return m_width; }
    int Height() const { return m_height; }

    std::uint32_t* At(int x, int line) const {
        if (x < 0 || x >= m_width || line < 0 || line >= m_height)
            return nullptr;
        return m_pixels + static_cast<std::ptrdiff_t>(m_height - 1 - line) * m_width + x;
    }

    // Fills the half-open range [from, to) of one line after clipping both ends; when to <= from,
    // nothing is written.
    void Fill(int line, int from, int to, std::uint32_t value) const {
        if (line < 0 || line >= m_height)
            return;
        from = std::max(from, 0);
        to = std::min(to, m_width);
        for (int x = from; x < to; ++x)
            *At(x, line) = value;
    }

private:
    std::uint32_t* m_pixels;
    int m_width;
    int m_height;
};

} // namespace

// With size 0, Update draws nothing in computed mode, so a computed shadow needs SetSize first.
MShadow::MShadow()
    : m_manager(nullptr), m_parent(nullptr), m_parent_proc(nullptr), m_status(0), m_image_mode(0),
      m_show(0), m_disabled(0), m_image_width(0), m_image_height(0), m_darkness(150),
      m_sharpness(5), m_size(0), m_x_offset(5), m_y_offset(5), m_last_parent_size(0),
      m_update_pending(0), m_color(0), m_image_res_id(0), m_corners{} {}

// The map entry is erased only while it still points at this object, so a newer shadow on the same
// dialog keeps its entry.
MShadow::~MShadow() {
    if (m_parent) {
        auto& map = GetShadowMap();
        if (const auto entry = map.find(m_parent); entry != map.end() && entry->second == this)
            map.erase(entry);
        // Someone who subclassed the dialog after us still calls ParentProc, which
        // then finds the dialog's own procedure on the dialog.
        if (IsWindow(m_parent) &&
            reinterpret_cast<WNDPROC>(GetWindowLongPtrW(m_parent, GWLP_WNDPROC)) == ParentProc) {
            SetWindowLongPtrW(m_parent, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(m_parent_proc));
            RemovePropW(m_parent, kParentProcProperty);
        }
    }
}

// A function-local static keyed by dialog handle, holding one shadow per dialog.
std::map<HWND, MShadow*>& MShadow::GetShadowMap() {
    static std::map<HWND, MShadow*> map;
    return map;
}

// The class procedure is DefWindowProcW; all shadow behaviour is driven from ParentProc and
// Update.
int MShadow::Initialize(HINSTANCE instance, bool force) {
    if (s_bHasInit && !force)
        return 0;
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof(windowClass);
    windowClass.style = CS_VREDRAW | CS_HREDRAW;
    windowClass.lpfnWndProc = DefWindowProcW;
    windowClass.hInstance = instance;
    windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    windowClass.lpszClassName = kShadowClass;
    RegisterClassExW(&windowClass);
    s_bHasInit = 1;
    return 1;
}

// Requires a nonzero ShowShadow first; without a painter or its window, or on a second call, it
// returns without side effects.
void MShadow::Create(PaintManager* painter) {
    // Created once: subclassing the dialog again would make ParentProc call itself.
    if (!m_show || m_parent || !painter)
        return;
    const HWND parent = painter->GetPaintWnd();
    if (!parent)
        return;
    m_manager = painter;
    m_parent = parent;
    // ParentProc finds the shadow only through this map.
    GetShadowMap()[parent] = this;

    const auto style = static_cast<DWORD>(GetWindowLongW(parent, GWL_STYLE));
    m_hwnd.Reset(CreateWindowExW(kShadowExStyle, kShadowClass, nullptr,
                                 (style & WS_DLGFRAME) | kShadowStyle, CW_USEDEFAULT, 0, 0, 0,
                                 parent, nullptr, Manager::m_hInstance, nullptr));
    ReadStatusFromParent(parent);
    // Shown at once only when the dialog is visible and neither minimised nor maximised.
    if (m_status == (kEnabled | kVisible | kParentVisible)) {
        ::ShowWindow(m_hwnd.Get(), SW_SHOWNOACTIVATE);
        Update(parent);
    }

    m_parent_proc = reinterpret_cast<WNDPROC>(GetWindowLongPtrW(parent, GWLP_WNDPROC));
    SetPropW(parent, kParentProcProperty, reinterpret_cast<HANDLE>(m_parent_proc));
    // Installed last, once everything ParentProc reads is in place.
    SetWindowLongPtrW(parent, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(ParentProc));
}

// A hidden dialog gives only kEnabled. A visible but minimised or maximised dialog gives kEnabled
// and kParentVisible. Otherwise all three bits are set, which is the value Create and
// DisableShadow test before showing.
void MShadow::ReadStatusFromParent(HWND parent) {
    const auto style = static_cast<DWORD>(GetWindowLongW(parent, GWL_STYLE));
    if (!(style & WS_VISIBLE))
        m_status = kEnabled;
    else if (style & kMinimizedOrMaximized)
        m_status = kEnabled | kParentVisible;
    else
        m_status = kEnabled | kVisible | kParentVisible;
}

void MShadow::ShowShadow(int show) {
    m_show = show;
}

int MShadow::IsShowShadow() const {
    return m_show;
}

// Disabling hides the window at once. Re-enabling reads the dialog's state again, because
// ParentProc tracked nothing while the shadow was disabled.
void MShadow::DisableShadow(int disable) {
    m_disabled = disable;
    if (!m_hwnd)
        return;
    if (disable) {
        ::ShowWindow(m_hwnd.Get(), SW_HIDE);
        return;
    }
    ReadStatusFromParent(m_parent);
    if (m_status == (kEnabled | kVisible | kParentVisible)) {
        ::ShowWindow(m_hwnd.Get(), SW_SHOWNOACTIVATE);
        Update(m_parent);
    }
}

int MShadow::IsDisableShadow() const {
    return m_disabled;
}

// A negative size makes the bitmap smaller than the dialog by twice its magnitude.
int MShadow::SetSize(int size) {
    if (!InRange(size, -kLimit, kLimit))
        return 0;
    m_size = static_cast<std::int8_t>(size);
    Refresh();
    return 1;
}

int MShadow::SetSharpness(unsigned sharpness) {
    if (sharpness > kLimit)
        return 0;
    m_sharpness = static_cast<std::uint8_t>(sharpness);
    Refresh();
    return 1;
}

int MShadow::SetDarkness(unsigned darkness) {
    if (darkness > 255)
        return 0;
    m_darkness = static_cast<std::uint8_t>(darkness);
    Refresh();
    return 1;
}

int MShadow::SetPosition(int x, int y) {
    if (!InRange(x, -kLimit, kLimit) || !InRange(y, -kLimit, kLimit))
        return 0;
    m_x_offset = static_cast<std::int8_t>(x);
    m_y_offset = static_cast<std::int8_t>(y);
    Refresh();
    return 1;
}

int MShadow::SetColor(unsigned long color) {
    m_color = color;
    Refresh();
    return 1;
}

// Enters image mode, and nothing in this file resets m_image_mode. If the load fails, m_image
// stays null and Update draws a fully transparent shadow.
int MShadow::SetImage(const wchar_t* fileName) {
    if (!fileName)
        return 0;
    m_image_mode = 1;
    m_image_file = fileName;
    m_image.reset(MRender::LoadImageFromFile(GetSkinPath() + m_image_file));
    m_image_width = m_image ? static_cast<int>(m_image->GetWidth()) : 0;
    m_image_height = m_image ? static_cast<int>(m_image->GetHeight()) : 0;
    Refresh();
    return 1;
}

int MShadow::SetImage(unsigned resourceId) {
    m_image.reset();
    m_image_mode = 1;
    m_image_res_id = resourceId;
    m_image.reset(MRender::LoadImageFromIDResource(resourceId, L"PNG", Manager::m_hInstance));
    m_image_width = m_image ? static_cast<int>(m_image->GetWidth()) : 0;
    m_image_height = m_image ? static_cast<int>(m_image->GetHeight()) : 0;
    Refresh();
    return 0;
}

// Negative margins are rejected; zero margins are allowed.
int MShadow::SetShadowCorner(RECT corners) {
    if (corners.left < 0 || corners.top < 0 || corners.right < 0 || corners.bottom < 0)
        return 0;
    m_corners = corners;
    Refresh();
    return 1;
}

// Copies either the image settings or the computed settings, never both, plus the show flag; each
// setter on the target calls its own Refresh.
int MShadow::CopyShadow(MShadow* other) {
    if (!other)
        return 0;
    if (m_image_mode) {
        if (!m_image_file.IsEmpty())
            other->SetImage(m_image_file.c_str());
        else
            other->SetImage(m_image_res_id);
        other->SetShadowCorner(m_corners);
    } else {
        other->SetSize(m_size);
        other->SetSharpness(m_sharpness);
        other->SetDarkness(m_darkness);
        other->SetColor(m_color);
        other->SetPosition(m_x_offset, m_y_offset);
    }
    other->m_show = m_show;
    return 1;
}

void MShadow::ReleaseImages() {
    m_image.reset();
}

HWND MShadow::GetShadowHwnd() const {
    return m_hwnd.Get();
}

// Redraws only while the shadow window exists and is visible; settings changed while it is hidden
// take effect at the next Update.
void MShadow::Refresh() {
    if (m_hwnd && (m_status & kVisible))
        Update(GetParent(m_hwnd.Get()));
}

// Image mode extends the shadow by the corner margins. Computed mode shifts it by the offset and
// grows it by m_size on each side. Example: a dialog at (100,100) with offset (5,5) and size 10
// gives origin (95,95).
POINT MShadow::ShadowOrigin(const RECT& parentRect) const {
    if (m_image_mode)
        return {parentRect.left - m_corners.left, parentRect.top - m_corners.top};
    return {parentRect.left + m_x_offset - m_size, parentRect.top + m_y_offset - m_size};
}

void MShadow::MoveToParent(HWND parent) {
    const POINT origin = ShadowOrigin(WindowRect(parent));
    ::SetWindowPos(m_hwnd.Get(), nullptr, origin.x, origin.y, 0, 0, SWP_NOSIZE | SWP_NOACTIVATE);
}

// The bitmap is the dialog's size plus the margins; for example, a 300x200 dialog with size 10
// gives 320x220.
void MShadow::Update(HWND parent) {
    if (!m_show || !(m_status & kVisible) || !m_hwnd)
        return;
    const RECT parentRect = WindowRect(parent);
    int extraWidth = 0;
    int extraHeight = 0;
    if (m_image_mode) {
        // Image mode draws only with a file name or a nonzero resource ID.
        if (m_image_file.IsEmpty() && m_image_res_id == 0)
            return;
        extraWidth = m_corners.left + m_corners.right;
        extraHeight = m_corners.top + m_corners.bottom;
    } else {
        if (m_size == 0)
            return;
        extraWidth = extraHeight = 2 * m_size;
    }
    const int width = parentRect.right - parentRect.left + extraWidth;
    const int height = parentRect.bottom - parentRect.top + extraHeight;

    unsigned char* bits = nullptr;
    const UniqueBitmap bitmap(MRender::CreateARGB32Bitmap(nullptr, width, height, &bits));
    UniqueDC memoryDC(CreateCompatibleDC(nullptr));
    // A shadow smaller than nothing, or no memory for it: nothing to draw into.
    if (!bitmap || !bits || !memoryDC) {
        ReportLastError();
        return;
    }
    SelectedObject selected(memoryDC.Get(), bitmap.Get());

    auto* pixels = reinterpret_cast<std::uint32_t*>(bits);
    // Starts fully transparent; the image or MakeShadow writes only where the shadow shows.
    std::fill_n(pixels, static_cast<std::size_t>(width) * height, 0u);
    if (m_image_mode) {
        // Without a loaded image the shadow stays fully transparent.
        if (m_image) {
            Gdiplus::Graphics graphics(memoryDC.Get());
            MRender::DrawImageFrameMID(graphics, m_image.get(), CRect(0, 0, width, height), 0, 0,
                                       m_image_width, m_image_height, m_corners.left, m_corners.top,
                                       m_corners.right, m_corners.bottom);
        }
    } else {
        MakeShadow(pixels, parent, parentRect);
    }

    POINT origin = ShadowOrigin(parentRect);
    ::MoveWindow(m_hwnd.Get(), origin.x, origin.y, width, height, FALSE);
    SIZE size{width, height};
    POINT source{0, 0};
    // Constant alpha 255 with AC_SRC_ALPHA, so the bitmap's own premultiplied alpha alone sets the
    // opacity.
    BLENDFUNCTION blend{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
    UpdateLayeredWindow(m_hwnd.Get(), nullptr, &origin, &size, memoryDC.Get(), &source, 0, &blend,
                        ULW_ALPHA);
}

// Scales each of the three low colour bytes by alpha/255 and leaves the top byte 0 for the
// caller's alpha. Example: channel 200 at alpha 150 gives 200*150/255 = 117.
std::uint32_t MShadow::PreMultiply(unsigned long color, std::uint8_t alpha) {
    const auto channel = [&](int shift) {
        return static_cast<std::uint32_t>(((color >> shift) & 0xFF) * alpha / 255) << shift;
    };
    return channel(16) | channel(8) | channel(0);
}

// Builds the shadow line by line from the dialog's window region. The spans are eroded to round
// the outline, a round kernel is stamped where each line overhangs its neighbours, and the inside
// is filled solid except under the placed dialog.
void MShadow::MakeShadow(std::uint32_t* pixels, HWND parent, const RECT& parentRect) {
    const int pw = parentRect.right - parentRect.left;
    const int ph = parentRect.bottom - parentRect.top;
    const int s = m_size;
    const int k = m_sharpness;
    const int ox = m_x_offset;
    const int oy = m_y_offset;
    const std::uint8_t d = m_darkness;
    const ShadowBitmap bitmap(pixels, pw + 2 * s, ph + 2 * s);
    const int sw = bitmap.Width();
    const int sh = bitmap.Height();
    if (!pixels || pw <= 0 || ph <= 0 || sw <= 0 || sh <= 0)
        return;
    // start > end reads as empty, and during erosion it also empties both neighbouring lines.
    const Span empty{pw, 0};

    // The dialog's own rows; a dialog without a region has none.
    UniqueRegion region(CreateRectRgn(0, 0, 0, 0));
    // Without a region every row is empty, and the computed shadow comes out fully transparent.
    GetWindowRgn(parent, region.Get());
    std::vector<Span> parentSpans(ph, empty);
    for (int y = 0; y < ph; ++y) {
        int start = 0;
        // Scans in from each end for the first and last pixel inside the region, so gaps within a
        // row are ignored and each row is a single span.
        while (start < pw && !PtInRegion(region.Get(), start, y))
            ++start;
        if (start == pw)
            continue;
        int last = pw - 1;
        while (last > start && !PtInRegion(region.Get(), last, y))
            --last;
        parentSpans[y] = {start, last + 1};
    }

    // Working table with an empty sentinel row before and after: row i + 1 is line i.
    const int lines = std::max(ph, sh);
    std::vector<Span> table(lines + 2, empty);
    const auto line = [&](int i) -> Span& {
        return table[i + 1];
    };
    for (int y = 0; y < ph; ++y) {
        // Dialog row y becomes shadow line y + s and is shifted right by s, which centres the
        // outline in the bitmap.
        const int i = y + s;
        if (i < 0 || i >= lines)
            continue;
        const Span& o = parentSpans[y];
        line(i) = o.start < o.end ? Span{o.start + s, o.end + s} : empty;
    }
    // Runs k - s rounds, each trimming one pixel from both ends and narrowing lines to their
    // neighbours. When s >= k, no erosion happens. Example: s 10 and k 15 give 5 rounds.
    for (int round = 0; round < k - s; ++round) {
        std::vector<Span> eroded(lines + 2, empty);
        for (int i = 1; i <= lines; ++i) {
            eroded[i].start =
                1 + std::max({table[i - 1].start, table[i].start, table[i + 1].start});
            eroded[i].end = std::min({table[i - 1].end, table[i].end, table[i + 1].end}) - 1;
        }
        table.swap(eroded);
    }

    // Kernel: solid inside C, fading from C to K.
    const int K = std::max(s, k);
    const int C = s > k ? s - k : 0;
    const int side = 2 * K + 1;
    std::vector<std::uint32_t> kernel(static_cast<std::size_t>(side) * side, 0);
    for (int u = -K; u <= K; ++u) {
        for (int v = -K; v <= K; ++v) {
            const double r = std::sqrt(static_cast<double>(u * u + v * v));
            std::uint32_t entry = 0;
            if (r < C) {
                entry = static_cast<std::uint32_t>(d) << 24 | PreMultiply(m_color, d);
            } else if (r <= K) {
                // Alpha falls by d/(k+1) for each pixel beyond C. Example: d 150, k 5 and C 0 at r
                // 3 give (1 - 3/6) * 150 = 75.
                const auto f =
                    static_cast<std::uint8_t>(static_cast<unsigned>((1.0 - (r - C) / (k + 1)) * d));
                entry = static_cast<std::uint32_t>(f) << 24 | PreMultiply(m_color, f);
            }
            kernel[static_cast<std::size_t>(u + K) * side + (v + K)] = entry;
        }
    }
    // Keeps the larger value per pixel. Alpha sits in the top byte, so the comparison is decided
    // mainly by alpha.
    const auto stamp = [&](int x, int i) {
        for (int u = -K; u <= K; ++u) {
            for (int v = -K; v <= K; ++v) {
                const std::uint32_t entry = kernel[static_cast<std::size_t>(u + K) * side + v + K];
                if (std::uint32_t* pixel = bitmap.At(x + v, i + u); pixel && entry > *pixel)
                    *pixel = entry;
            }
        }
    };

    // Blurred border: where a row sticks out beyond its neighbours.
    for (int i = K; i < std::min(sh - K, lines); ++i) {
        const auto [a, b] = line(i);
        if (a >= b)
            continue;
        const Span& above = line(i - 1);
        const Span& below = line(i + 1);
        // Stamps only the part of the line that overhangs both neighbours at each end, plus one
        // pixel; a straight edge gets one stamp per line, and a step gets its whole overhang.
        const int leftEnd = std::min(std::max(above.start, below.start) + 1, b);
        int x = std::max(a, -K);
        for (; x < std::min(leftEnd, sw + K); ++x)
            stamp(x, i);
        for (x = std::max({leftEnd, std::min(above.end, below.end) - 1, -K});
             x < std::min(b, sw + K); ++x)
            stamp(x, i);
    }

    // Solid core, cut out where the dialog itself will cover it.
    const std::uint32_t full = static_cast<std::uint32_t>(d) << 24 | PreMultiply(m_color, d);
    const int first = std::max(std::min(K, std::max(s - oy, 0)), 0);
    const int last = std::min({std::max(sh - K, std::min(ph + s - oy, ph + 2 * s)), sh, lines});
    for (int i = first; i < last; ++i) {
        const Span& row = line(i);
        // y is the dialog row lying over shadow line i once both windows are placed; lines with no
        // such row are filled across their whole span.
        const int y = i - s + oy;
        if (y < 0 || y >= ph) {
            bitmap.Fill(i, row.start, row.end, full);
            continue;
        }
        // Example: s 10, ox 5 and a dialog span of 0..300 give a hole from column 5 to column 305.
        const int e1 = parentSpans[y].start + s - ox;
        const int e2 = parentSpans[y].end + s - ox;
        bitmap.Fill(i, row.start, std::min(e1, row.end), full);
        // The hole is written as 0, which is fully transparent, even over kernel stamps written
        // earlier.
        bitmap.Fill(i, std::max(e1, 0), std::min(e2, sw), 0);
        bitmap.Fill(i, std::max(e2, row.start), row.end, full);
    }
}

// Updates the shadow, then always calls the saved procedure, so the dialog sees every message
// unchanged.
LRESULT CALLBACK MShadow::ParentProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    auto& map = GetShadowMap();
    const auto entry = map.find(window);
    if (entry == map.end()) {
        // The shadow object is gone but a later procedure still calls ours.
        const auto saved = reinterpret_cast<WNDPROC>(GetPropW(window, kParentProcProperty));
        if (message == WM_NCDESTROY)
            RemovePropW(window, kParentProcProperty);
        return saved ? CallWindowProcW(saved, window, message, wParam, lParam)
                     : DefWindowProcW(window, message, wParam, lParam);
    }
    MShadow& shadow = *entry->second;
    // Copied before the WM_NCDESTROY cleanup below clears m_parent_proc.
    const WNDPROC saved = shadow.m_parent_proc;
    // The shadow window goes with the dialog even while disabled.
    if (message == WM_DESTROY)
        shadow.m_hwnd.Reset();
    if (!shadow.m_disabled) {
        const HWND shadowWindow = shadow.m_hwnd.Get();
        switch (message) {
        case WM_MOVE:
            if (shadow.m_status & kVisible)
                shadow.MoveToParent(window);
            break;
        case WM_SIZE:
            if (!(shadow.m_status & kEnabled))
                break;
            // Minimising or maximising hides the shadow and clears kVisible; a later restore
            // WM_SIZE shows it again.
            if (wParam == SIZE_MINIMIZED || wParam == SIZE_MAXIMIZED) {
                ::ShowWindow(shadowWindow, SW_HIDE);
                shadow.m_status &= ~kVisible;
            } else if (GetWindowLongW(window, GWL_STYLE) & WS_VISIBLE) {
                // A grown dialog has not painted its new area yet: wait for its WM_PAINT.
                const auto last = shadow.m_last_parent_size;
                // Example: after 300x200, a new size of 320x200 defers the redraw to WM_PAINT,
                // while 280x200 redraws at once.
                if (LOWORD(lParam) > LOWORD(last) || HIWORD(lParam) > HIWORD(last))
                    shadow.m_update_pending = 1;
                else
                    shadow.Update(window);
                if (!(shadow.m_status & kVisible)) {
                    ::ShowWindow(shadowWindow, SW_SHOWNOACTIVATE);
                    shadow.m_status |= kVisible;
                }
            }
            // Stored packed like lParam, with width in the low word and height in the high word.
            shadow.m_last_parent_size = static_cast<std::uint32_t>(lParam);
            break;
        case WM_PAINT:
            if (shadow.m_update_pending) {
                shadow.Update(window);
                shadow.m_update_pending = 0;
            }
            break;
        case WM_SHOWWINDOW:
            if (!(shadow.m_status & kEnabled))
                break;
            // Only the first show after a hide redraws, and that redraw waits for WM_PAINT, as a
            // growing resize does.
            if (wParam && !(shadow.m_status & kParentVisible)) {
                shadow.m_update_pending = 1;
                ::ShowWindow(shadowWindow, SW_SHOWNOACTIVATE);
                shadow.m_status |= kVisible | kParentVisible;
            } else if (!wParam) {
                ::ShowWindow(shadowWindow, SW_HIDE);
                shadow.m_status &= ~(kVisible | kParentVisible);
            }
            break;
        case WM_ACTIVATEAPP:
        case WM_NCACTIVATE:
            ::SetWindowPos(shadowWindow, window, 0, 0, 0, 0, kBehindParent);
            break;
        case WM_WINDOWPOSCHANGED:
            shadow.MoveToParent(window);
            break;
        case WM_EXITSIZEMOVE:
            if (shadow.m_status & kVisible)
                shadow.Update(window);
            break;
        default:
            break;
        }
    }
    // Clears the bookkeeping but keeps the procedure in place while the window goes away. The
    // object lives on with m_parent null, so its destructor skips the restore.
    if (message == WM_NCDESTROY) {
        map.erase(entry);
        RemovePropW(window, kParentProcProperty);
        shadow.m_parent = nullptr;
        shadow.m_parent_proc = nullptr;
    }
    return CallWindowProcW(saved, window, message, wParam, lParam);
}

} // namespace Veneer
