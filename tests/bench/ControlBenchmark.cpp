// Measures the drawn controls: how long a window of 50 controls takes to paint
// into the renderer's 32-bit surface, next to the same pixels drawn directly
// with GDI and GDI+, and whether building, painting and destroying control
// trees leaves GDI objects, handles or memory behind; what routing a mouse move
// over 50 controls costs next to a plain hit test, and whether routed input and
// drop-shadow redraws leave anything behind.
//   control_benchmark [frames] [cycles] [moves] [events] [shadow updates]

#include <veneer/CPoint.h>
#include <veneer/CRect.h>
#include <veneer/CSize.h>
#include <veneer/Handles.h>
#include <veneer/MControl.h>
#include <veneer/MControlFont.h>
#include <veneer/MRender.h>
#include <veneer/Manager.h>
#include <veneer/PaintManager.h>
#include "support/GdiGauge.h"
#include "support/HandleCount.h"
#include "support/ProcessFigures.h"
#include "support/ManagerHost.h"

#include <windows.h>
#include <objidl.h>
#include <gdiplus.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

using support::PrintGrowth;
using support::ProcessCpuSeconds;
using support::Sample;
using support::Spread;
using support::SpreadOf;
using support::TakeSample;

using Clock = std::chrono::steady_clock;
using Milliseconds = std::chrono::duration<double, std::milli>;
using Seconds = std::chrono::duration<double>;
using Veneer::CPoint;
using Veneer::CRect;
using Veneer::CSize;
using Veneer::MControl;
using Veneer::MObject;
using Veneer::MRender;

constexpr int kWidth = 340;
constexpr int kHeight = 250;
constexpr COLORREF kNoFill = CLR_INVALID;

// ---------------------------------------------------------------------------
// Drawing that the controls and the direct baseline share, so that the two
// differ only in how the drawing is reached.

// Alignment codes as the text-bearing controls keep them: horizontal 0, 1, 2;
// vertical 0, 4, 8.
Gdiplus::StringAlignment Alignment(UINT code) {
    switch (code) {
    case 1:
    case 4:
        return Gdiplus::StringAlignmentCenter;
    case 2:
    case 8:
        return Gdiplus::StringAlignmentFar;
    default:
        return Gdiplus::StringAlignmentNear;
    }
}

struct TextStyle {
    int size;
    Gdiplus::FontStyle style;
    Gdiplus::TextRenderingHint hint;
    UINT align;
    UINT valign;
};

void DrawLabelText(HDC dc, const CRect& rect, const wchar_t* text,
                   const Gdiplus::FontFamily& family, const TextStyle& style,
                   const Gdiplus::Brush& brush) {
    Gdiplus::Graphics graphics(dc);
    graphics.SetTextRenderingHint(style.hint);
    const Gdiplus::Font font(&family, static_cast<Gdiplus::REAL>(style.size), style.style,
                             Gdiplus::UnitPixel);
    Gdiplus::StringFormat format;
    format.SetAlignment(Alignment(style.align));
    format.SetLineAlignment(Alignment(style.valign));
    const Gdiplus::RectF layout(
        static_cast<Gdiplus::REAL>(rect.left), static_cast<Gdiplus::REAL>(rect.top),
        static_cast<Gdiplus::REAL>(rect.Width()), static_cast<Gdiplus::REAL>(rect.Height()));
    graphics.DrawString(text, -1, &font, layout, &format, &brush);
}

void Fill(HDC dc, const CRect& rect, COLORREF fill) {
    if (fill != kNoFill)
        MRender::FillSolidRect(dc, &rect, fill);
}

// ---------------------------------------------------------------------------
// What a window holds, as data: the control tree is built from it and the
// baseline draws it directly.

enum class Kind { Box, Label, Cached };

struct Item {
    Kind kind;
    int parent; // index of the box it belongs to; -1: the window
    bool area;
    CRect rect;
    COLORREF fill;
    std::wstring text;
    int size;
    Gdiplus::ARGB colour;
    UINT align;
};

// The benchmark's window: a backdrop area, a caption with buttons, a body of
// sensor cards (each with a shadow area, a name and a value, half of the
// values cached), a footer with cached status texts, a large reading and a
// three-deep gauge, and a cached badge on top. 50 controls.
std::vector<Item> WindowItems() {
    std::vector<Item> items;
    const auto add = [&items](Item item) {
        items.push_back(std::move(item));
        return static_cast<int>(items.size()) - 1;
    };
    const auto box = [&add](int parent, bool area, CRect rect, COLORREF fill) {
        return add({Kind::Box, parent, area, rect, fill, {}, 0, 0, 0});
    };
    const auto text = [&add](Kind kind, int parent, CRect rect, COLORREF fill, std::wstring words,
                             int size, UINT align) {
        return add({kind, parent, false, rect, fill, std::move(words), size, 0xFFF0F0F0, align});
    };

    box(-1, true, CRect(0, 0, kWidth, kHeight), RGB(24, 26, 30));
    const int caption = box(-1, false, CRect(0, 0, kWidth, 28), RGB(40, 44, 52));
    text(Kind::Label, caption, CRect(8, 4, 220, 24), kNoFill, L"Thermolink", 15, 0);
    for (int i = 0; i < 2; ++i) {
        const int button =
            box(caption, false, CRect(286 + 26 * i, 5, 304 + 26 * i, 23), RGB(80, 86, 100));
        box(button, false, CRect(290 + 26 * i, 13, 300 + 26 * i, 15), RGB(220, 220, 220));
    }

    const int body = box(-1, false, CRect(8, 34, 332, 172), RGB(30, 33, 38));
    box(body, true, CRect(6, 32, 334, 174), RGB(70, 74, 82));
    for (int card = 0; card < 8; ++card) {
        const int x = 16 + 78 * (card % 4);
        const int y = 42 + 64 * (card / 4);
        const int panel = box(body, false, CRect(x, y, x + 72, y + 58), RGB(48, 52, 60));
        box(panel, true, CRect(x + 3, y + 3, x + 75, y + 61), RGB(12, 12, 14));
        text(Kind::Label, panel, CRect(x + 4, y + 4, x + 68, y + 20), kNoFill,
             L"Sensor " + std::to_wstring(card + 1), 11, 0);
        text(card % 2 ? Kind::Cached : Kind::Label, panel, CRect(x + 4, y + 24, x + 68, y + 52),
             RGB(60, 66, 76), std::to_wstring(40 + card) + L".7 \u00B0C", 16, 1);
    }

    const int footer = box(-1, false, CRect(0, 178, kWidth, kHeight), RGB(36, 40, 46));
    const wchar_t* const statuses[] = {L"2 displays", L"Sensor server", L"1 s period"};
    for (int i = 0; i < 3; ++i)
        text(Kind::Cached, footer, CRect(8 + 108 * i, 184, 110 + 108 * i, 204), RGB(52, 58, 66),
             statuses[i], 11, 1);
    text(Kind::Label, footer, CRect(8, 208, 160, 246), kNoFill, L"42.7 \u00B0C", 26, 0);
    const int gauge = box(footer, false, CRect(170, 212, 332, 240), RGB(20, 22, 26));
    const int bar = box(gauge, false, CRect(172, 214, 290, 238), RGB(189, 48, 255));
    text(Kind::Label, bar, CRect(172, 214, 290, 238), kNoFill, L"73 %", 12, 1);

    text(Kind::Cached, -1, CRect(286, 162, 336, 186), RGB(200, 60, 40), L"HOT", 12, 1);
    return items;
}

// A small tree for the create/draw/destroy cycles: a box with an area and a
// nested box pair, and a cached label, which makes a memory DC and draws GDI+
// text through the manager's family once per tree. Text is what costs most
// under Wine (about 0.3 ms a string), so there is one.
std::vector<Item> CycleItems() {
    return {
        {Kind::Box, -1, false, CRect(0, 0, 160, 80), RGB(30, 33, 38), {}, 0, 0, 0},
        {Kind::Box, 0, true, CRect(2, 2, 162, 82), RGB(10, 10, 12), {}, 0, 0, 0},
        {Kind::Box, 0, false, CRect(4, 4, 80, 40), RGB(48, 52, 60), {}, 0, 0, 0},
        {Kind::Box, 2, false, CRect(8, 8, 40, 20), RGB(189, 48, 255), {}, 0, 0, 0},
        {Kind::Cached, 0, false, CRect(4, 44, 156, 76), RGB(52, 58, 66), L"42.7", 12, 0xFFF0F0F0,
         1},
    };
}

// ---------------------------------------------------------------------------
// The controls.

class Box : public MControl {
public:
    Box(MObject* parent, UINT id, const Item& item)
        : MControl(parent, id, item.rect, 1, 1, 1), m_fill(item.fill) {}

    void DrawControl(HDC& dc, CRect) override { Fill(dc, m_rect, m_fill); }
    // Takes ownership of a control made with this box as its parent.
    void Adopt(MControl* child, bool area) {
        child->SetManager(m_manager);
        (area ? m_areas : m_controls).push_back(child);
    }

private:
    COLORREF m_fill;
};

// Text drawn with GDI+ in the manager's font family on every paint.
class Label : public Veneer::MControlFont {
public:
    Label(MObject* parent, UINT id, const Item& item)
        : MControlFont(parent, id, item.rect, item.text.c_str(), 1, 1, 1), m_fill(item.fill) {
        SetFontWidth(item.size);
        SetTextColor(Gdiplus::Color(item.colour));
        // Not SetAlignment: that reports a change to a parent still being built.
        m_align = item.align;
    }

    void DrawControl(HDC& dc, CRect) override { DrawFace(dc, m_rect); }

protected:
    void DrawFace(HDC dc, const CRect& rect) {
        Fill(dc, rect, m_fill);
        const Gdiplus::FontFamily* family = GetFontFamily(m_font_name.c_str());
        if (family && m_text_brush)
            DrawLabelText(dc, rect, m_title.c_str(), *family,
                          {m_font_width, m_font_style, m_render_hint, m_align, m_valign},
                          *m_text_brush);
    }

private:
    COLORREF m_fill;
};

// A label that draws itself once into its memory DC and copies that after.
class CachedLabel : public Label {
public:
    using Label::Label;

    void DrawControl(HDC& dc, CRect) override {
        const int cx = m_rect.Width();
        const int cy = m_rect.Height();
        if (!m_update || !m_mem_dc) {
            UpdateMemDC(dc, cx, cy);
            DrawFace(m_mem_dc.Get(), CRect(0, 0, cx, cy));
        }
        MRender::BitBlt(dc, m_rect.left, m_rect.top, cx, cy, m_mem_dc.Get(), 0, 0);
    }
};

// Builds the items' controls under the host's manager and returns the window's
// top-level areas, which the renderer paints before its controls.
std::vector<MControl*> BuildTree(support::ManagerHost& host, const std::vector<Item>& items) {
    std::vector<MControl*> made;
    std::vector<MControl*> areas;
    for (const Item& item : items) {
        MObject* parent = item.parent < 0 ? static_cast<MObject*>(&host) : made[item.parent];
        const UINT id = static_cast<UINT>(made.size()) + 1;
        MControl* control = nullptr;
        switch (item.kind) {
        case Kind::Box:
            control = new Box(parent, id, item);
            break;
        case Kind::Label:
            control = new Label(parent, id, item);
            break;
        case Kind::Cached:
            control = new CachedLabel(parent, id, item);
            break;
        }
        made.push_back(control);
        if (item.parent >= 0) {
            // Only boxes hold other items.
            static_cast<Box*>(made[item.parent])->Adopt(control, item.area);
        } else if (item.area) {
            host.manager.AddArea(control);
            areas.push_back(control);
        } else {
            host.manager.AddControl(control);
        }
    }
    return areas;
}

// One frame as the renderer paints it: the areas, then the controls.
void PaintTree(HDC& dc, Veneer::PaintManager& manager, const std::vector<MControl*>& areas) {
    const CRect paint(0, 0, kWidth, kHeight);
    for (MControl* area : areas)
        area->Draw(dc, paint);
    for (MControl* control : *manager.GetControls())
        control->Draw(dc, paint);
}

// ---------------------------------------------------------------------------
// The baseline: the items drawn in the tree's order with the same calls, each
// text with a brush of its own and the manager's family, each cached text
// copied from a memory DC drawn before the frames.

class DirectPainter {
public:
    DirectPainter(const std::vector<Item>& items, const Gdiplus::FontFamily& family, HDC surface)
        : m_family(family) {
        // The order of MControl::Draw: a box's areas, the box, its sub-controls.
        const auto visit = [&](auto& self, int index) -> void {
            for (int i = 0; i < static_cast<int>(items.size()); ++i)
                if (items[i].parent == index && items[i].area)
                    self(self, i);
            if (index >= 0)
                Add(items[index], surface);
            for (int i = 0; i < static_cast<int>(items.size()); ++i)
                if (items[i].parent == index && !items[i].area)
                    self(self, i);
        };
        visit(visit, -1);
    }

    void Paint(HDC dc) const {
        for (const auto& step : m_steps) {
            const CRect& rect = step->item.rect;
            if (step->dc)
                MRender::BitBlt(dc, rect.left, rect.top, rect.Width(), rect.Height(),
                                step->dc.Get(), 0, 0);
            else
                DrawItem(dc, rect, *step);
        }
    }

private:
    struct Step {
        Item item;
        std::unique_ptr<Gdiplus::SolidBrush> brush;
        Veneer::UniqueDC dc;
        Veneer::UniqueBitmap bitmap;
        std::optional<Veneer::SelectedObject> selected;
    };

    void Add(const Item& item, HDC surface) {
        auto step = std::make_unique<Step>();
        step->item = item;
        if (item.kind != Kind::Box)
            step->brush = std::make_unique<Gdiplus::SolidBrush>(Gdiplus::Color(item.colour));
        if (item.kind == Kind::Cached) {
            // A memory DC like the one UpdateMemDC makes.
            const int cx = item.rect.Width();
            const int cy = item.rect.Height();
            step->dc.Reset(MRender::CreateCompatibleDC(surface));
            step->bitmap.Reset(MRender::CreateCompatibleBitmap(surface, cx, cy));
            step->selected.emplace(step->dc.Get(), step->bitmap.Get());
            DrawItem(step->dc.Get(), CRect(0, 0, cx, cy), *step);
        }
        m_steps.push_back(std::move(step));
    }

    // Text in the style a text-bearing control starts with.
    void DrawItem(HDC dc, const CRect& rect, const Step& step) const {
        Fill(dc, rect, step.item.fill);
        if (step.brush)
            DrawLabelText(dc, rect, step.item.text.c_str(), m_family,
                          {step.item.size, Gdiplus::FontStyleRegular,
                           Gdiplus::TextRenderingHintClearTypeGridFit, step.item.align, 4},
                          *step.brush);
    }

    const Gdiplus::FontFamily& m_family;
    std::vector<std::unique_ptr<Step>> m_steps;
};

// ---------------------------------------------------------------------------
// Process figures.

// The renderer's surface: a 32-bit DIB selected into a memory DC.
class Surface {
public:
    Surface() : m_dc(MRender::CreateCompatibleDC(nullptr)) {
        unsigned char* bits = nullptr;
        m_bitmap.Reset(MRender::CreateARGB32Bitmap(m_dc.Get(), kWidth, kHeight, &bits));
        m_bits = bits;
        m_selected.emplace(m_dc.Get(), m_bitmap.Get());
    }

    HDC& Dc() { return m_hdc = m_dc.Get(); }
    bool Ready() const { return m_bits != nullptr; }
    std::vector<unsigned char> Pixels() const {
        GdiFlush();
        return {m_bits, m_bits + kWidth * kHeight * 4};
    }

private:
    Veneer::UniqueDC m_dc;
    Veneer::UniqueBitmap m_bitmap;
    std::optional<Veneer::SelectedObject> m_selected;
    unsigned char* m_bits = nullptr;
    HDC m_hdc = nullptr;
};

int DifferingPixels(const std::vector<unsigned char>& a, const std::vector<unsigned char>& b) {
    int count = 0;
    for (std::size_t i = 0; i < a.size(); i += 4)
        count += std::memcmp(&a[i], &b[i], 4) != 0 ? 1 : 0;
    return count;
}

// Wall times of one kind of frame, and the process's processor time over them.
// The processor time only moves in 10 ms steps under Wine, so it is read
// around a run of frames, not around each.
struct FrameTimes {
    std::vector<double> wall;
    double cpu = 0;

    template <class Paint> void Measure(Paint paint, int count) {
        const double cpuStart = ProcessCpuSeconds();
        for (int i = 0; i < count; ++i) {
            const auto start = Clock::now();
            paint();
            GdiFlush();
            wall.push_back(Milliseconds(Clock::now() - start).count());
        }
        cpu += ProcessCpuSeconds() - cpuStart;
    }
    double CpuPerFrame() const { return cpu * 1e3 / static_cast<double>(wall.size()); }
};

// Scale turns milliseconds per measured run into the unit printed.
void PrintFrameRow(const char* what, const FrameTimes& times, double scale = 1) {
    const Spread spread = SpreadOf(times.wall);
    double sum = 0;
    for (const double value : times.wall)
        sum += value;
    std::printf("  %-34s %7.3f %7.3f %7.3f %7.3f %11.3f\n", what, spread.min * scale,
                spread.median * scale, sum / static_cast<double>(times.wall.size()) * scale,
                spread.max * scale, times.CpuPerFrame() * scale);
}

// Part 1: the window's tree against the same drawing done directly, the two
// kinds of frame taking turns so that both meet the same machine load.
void MeasureFrames(support::ManagerHost& host, Surface& surface, int frames) {
    constexpr int kFramesInTurn = 25;
    const Gdiplus::FontFamily* family = host.manager.FindTempFont(nullptr);
    if (!family) {
        std::printf("The manager has no font family: no frames measured\n\n");
        return;
    }
    const std::vector<Item> items = WindowItems();
    const std::vector<MControl*> areas = BuildTree(host, items);
    const DirectPainter direct(items, *family, surface.Dc());
    const auto paintTree = [&] {
        PaintTree(surface.Dc(), host.manager, areas);
    };
    const auto paintDirect = [&] {
        direct.Paint(surface.Dc());
    };
    // The first frame fills the controls' caches.
    paintTree();
    const auto treePixels = surface.Pixels();
    paintDirect();
    const int differing = DifferingPixels(treePixels, surface.Pixels());

    FrameTimes tree;
    FrameTimes plain;
    for (int done = 0; done < frames; done += kFramesInTurn) {
        const int count = std::min(kFramesInTurn, frames - done);
        tree.Measure(paintTree, count);
        plain.Measure(paintDirect, count);
    }
    host.manager.ClearAllControls();
    std::vector<double> extra;
    for (int i = 0; i < frames; ++i)
        extra.push_back(tree.wall[i] - plain.wall[i]);

    const auto count = [&](Kind kind) {
        return std::count_if(items.begin(), items.end(),
                             [kind](const Item& item) { return item.kind == kind; });
    };
    std::printf(
        "One frame into a %d x %d 32-bit DIB: %zu controls (%td boxes, %td labels "
        "drawn with GDI+,\n%td cached labels), %d frames of each kind, taking turns %d at a time\n",
        kWidth, kHeight, items.size(), count(Kind::Box), count(Kind::Label), count(Kind::Cached),
        frames, kFramesInTurn);
    std::printf("  %-34s %7s %7s %7s %7s %11s\n", "ms per frame", "min", "median", "mean", "max",
                "process CPU");
    PrintFrameRow("control tree (PaintManager lists)", tree);
    PrintFrameRow("same drawing, direct GDI/GDI+", plain);
    // What the tree adds, in all and per control.
    const auto printExtra = [&items](const char* what, double extraMs, double baseMs) {
        std::printf("  %-34s %7.3f ms per frame, %.1f us per control, %+.1f %%\n", what, extraMs,
                    extraMs * 1e3 / static_cast<double>(items.size()), extraMs / baseMs * 100);
    };
    printExtra("control machinery, wall (1)", SpreadOf(extra).median, SpreadOf(plain.wall).median);
    printExtra("control machinery, process CPU", tree.CpuPerFrame() - plain.CpuPerFrame(),
               plain.CpuPerFrame());
    std::printf("  %-34s %d of %d\n", "pixels that differ, tree vs direct", differing,
                kWidth * kHeight);
    std::printf("  (1) the median of the differences between frames of the same turn\n\n");
    std::fflush(stdout);
}

// Runs count steps, adding their wall and process time to the totals.
template <class Step> void RunTimed(Step step, int count, double& wall, double& cpu) {
    const double cpuStart = ProcessCpuSeconds();
    const auto wallStart = Clock::now();
    for (int i = 0; i < count; ++i)
        step();
    wall += Seconds(Clock::now() - wallStart).count();
    cpu += ProcessCpuSeconds() - cpuStart;
}

// The readings at the start, after the early steps and at the end of a run of
// steps, with the time the steps took.
struct GrowthRun {
    Sample start;
    Sample early;
    Sample end;
    double wall = 0;
    double cpu = 0;
};

template <class Step> GrowthRun MeasureGrowth(Step step, int earlySteps, int totalSteps) {
    GrowthRun run;
    run.start = TakeSample();
    RunTimed(step, earlySteps, run.wall, run.cpu);
    run.early = TakeSample();
    RunTimed(step, totalSteps - earlySteps, run.wall, run.cpu);
    run.end = TakeSample();
    return run;
}

// Part 2: small trees made, painted once and destroyed, with the process's
// GDI objects, handles and memory read before, early and at the end.
void MeasureCycles(support::ManagerHost& host, Surface& surface, int cycles) {
    constexpr int kEarlyCycles = 1000;
    const std::vector<Item> small = CycleItems();
    const auto cycle = [&] {
        const std::vector<MControl*> areas = BuildTree(host, small);
        PaintTree(surface.Dc(), host.manager, areas);
        host.manager.ClearAllControls();
    };
    // The first cycle makes what stays for good (the manager's font family).
    cycle();
    const GrowthRun run = MeasureGrowth(cycle, kEarlyCycles, cycles);

    std::printf("%d create/draw/destroy cycles of a %zu-control tree (box with an area,\n"
                "nested boxes, cached label with GDI+ text)\n",
                cycles, small.size());
    PrintGrowth("1,000", run.start, run.early, run.end);
    std::printf("  %-22s %.1f us wall, %.1f us process CPU\n\n", "per cycle",
                run.wall * 1e6 / cycles, run.cpu * 1e6 / cycles);
    std::fflush(stdout);
}

// ---------------------------------------------------------------------------
// Routed input and the drop shadow.

// Lets the window handle what routed input left in its queue: invalidations,
// hover and leave notices.
void PumpMessages() {
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
}

Item BoxItem(int parent, CRect rect, COLORREF fill) {
    return {Kind::Box, parent, false, rect, fill, {}, 0, 0, 0};
}

// The routing window: 50 top-level boxes in a 10 x 5 grid; every second one
// holds a nested box and every tenth a box inside that, so that a move also
// walks sub-controls.
std::vector<Item> RoutingItems() {
    constexpr int kColumns = 10;
    constexpr int kRows = 5;
    constexpr int kCx = kWidth / kColumns;
    constexpr int kCy = kHeight / kRows;
    std::vector<Item> items;
    for (int cell = 0; cell < kColumns * kRows; ++cell) {
        const int x = kCx * (cell % kColumns);
        const int y = kCy * (cell / kColumns);
        const int top = static_cast<int>(items.size());
        items.push_back(
            BoxItem(-1, CRect(x + 1, y + 1, x + kCx - 1, y + kCy - 1), RGB(48, 52, 60)));
        if (cell % 2 != 0)
            continue;
        const int nested = static_cast<int>(items.size());
        items.push_back(
            BoxItem(top, CRect(x + 4, y + 4, x + kCx - 4, y + kCy / 2), RGB(70, 74, 82)));
        if (cell % 10 == 0)
            items.push_back(
                BoxItem(nested, CRect(x + 8, y + 8, x + kCx - 8, y + 16), RGB(189, 48, 255)));
    }
    return items;
}

// A point the pointer stops at and the index of the top-level control under it.
struct Stop {
    CPoint point;
    std::size_t control;
};

// Tours of the top-level controls, seven apart so that every move enters
// another control, each tour at other points inside them (some on nested boxes).
std::vector<Stop> RoutingStops(const std::vector<RECT>& rects) {
    constexpr int kTours = 9;
    constexpr std::size_t kStride = 7;
    std::vector<Stop> stops;
    for (int tour = 0; tour < kTours; ++tour) {
        for (std::size_t i = 0; i < rects.size(); ++i) {
            const std::size_t control = i * kStride % rects.size();
            const RECT& rect = rects[control];
            stops.push_back({CPoint(rect.left + 2 + 3 * tour, rect.top + 2 + 5 * tour), control});
        }
    }
    return stops;
}

// The baseline: the topmost of the rectangles under the point, by a plain loop.
std::size_t HitTest(const std::vector<RECT>& rects, POINT point) {
    std::size_t hit = rects.size();
    for (std::size_t i = 0; i < rects.size(); ++i)
        if (::PtInRect(&rects[i], point))
            hit = i;
    return hit;
}

LPARAM PointParam(POINT point) {
    return MAKELPARAM(point.x, point.y);
}

// Part 3: one mouse move through PaintManager::OnWindowMessage against a plain
// hit test of the same rectangles, batches of the two taking turns; then the
// process's GDI objects, handles and memory over many routed events.
void MeasureRouting(int moves, int events) {
    constexpr int kEventsInRound = 4;
    constexpr int kEarlyEvents = 1000;
    support::ManagerHost host;
    if (!host.CreateHost(CRect(0, 0, kWidth, kHeight), true)) {
        std::printf("No routing window: no routing measured\n\n");
        return;
    }
    const HWND window = host.GetSafeHwnd();
    // A press that no control takes would start the system's move loop.
    host.manager.EnableWndDrag(0);
    const std::vector<Item> items = RoutingItems();
    BuildTree(host, items);
    const std::vector<MControl*> controls = *host.manager.GetControls();
    std::vector<RECT> rects;
    for (MControl* control : controls)
        rects.push_back(control->GetRect());
    const std::vector<Stop> stops = RoutingStops(rects);
    // Hover tracking is only armed while the real pointer is over the window.
    POINT centre{kWidth / 2, kHeight / 2};
    ClientToScreen(window, &centre);
    SetCursorPos(centre.x, centre.y);
    PumpMessages();

    int routedFound = 0;
    int plainFound = 0;
    const auto route = [&](const Stop& stop) {
        host.manager.OnWindowMessage(WM_MOUSEMOVE, 0, PointParam(stop.point));
        routedFound += host.manager.GetHoverControl() == controls[stop.control] ? 1 : 0;
    };
    const auto hitTest = [&](const Stop& stop) {
        plainFound += HitTest(rects, stop.point) == stop.control ? 1 : 0;
    };
    const std::size_t batch = controls.size();
    const int batches = std::max(1, moves / static_cast<int>(batch));
    std::size_t next = 0;
    const auto runBatch = [&](auto move) {
        return [&, move] {
            for (std::size_t i = 0; i < batch; ++i)
                move(stops[next + i]);
        };
    };
    // The first tour sets up hover tracking.
    runBatch(route)();
    routedFound = 0;
    FrameTimes routed;
    FrameTimes plain;
    for (int done = 0; done < batches; ++done) {
        next = done * batch % stops.size();
        routed.Measure(runBatch(route), 1);
        plain.Measure(runBatch(hitTest), 1);
        PumpMessages();
    }
    std::vector<double> extra;
    for (int i = 0; i < batches; ++i)
        extra.push_back(routed.wall[i] - plain.wall[i]);

    const auto nested = std::count_if(items.begin(), items.end(),
                                      [](const Item& item) { return item.parent >= 0; });
    const int measured = batches * static_cast<int>(batch);
    std::printf("One mouse move over %zu top-level controls (%td nested sub-controls), each move\n"
                "into another control; %d moves of each kind, taking turns %zu at a time\n",
                controls.size(), nested, measured, batch);
    const double perMove = 1e3 / static_cast<double>(batch);
    std::printf("  %-34s %7s %7s %7s %7s %11s\n", "us per move (1)", "min", "median", "mean", "max",
                "process CPU");
    PrintFrameRow("PaintManager::OnWindowMessage", routed, perMove);
    PrintFrameRow("PtInRect loop over the rectangles", plain, perMove);
    std::printf("  %-34s %7.3f us per move (2)\n", "routing machinery, wall",
                SpreadOf(extra).median * perMove);
    std::printf("  %-34s routed %d of %d, loop %d of %d\n", "moves that found their control",
                routedFound, measured, plainFound, measured);
    std::printf("  (1) the time of %zu moves in a row, divided by %zu\n"
                "  (2) the median of the differences between batches of the same turn\n\n",
                batch, batch);
    std::fflush(stdout);

    // Moves, presses and releases of either button, and wheel notches.
    int round = 0;
    const auto routeRound = [&] {
        const Stop& stop = stops[round % stops.size()];
        const bool left = round % 2 == 0;
        const LPARAM at = PointParam(stop.point);
        host.manager.OnWindowMessage(WM_MOUSEMOVE, 0, at);
        host.manager.OnWindowMessage(left ? WM_LBUTTONDOWN : WM_RBUTTONDOWN,
                                     left ? MK_LBUTTON : MK_RBUTTON, at);
        host.manager.OnWindowMessage(left ? WM_LBUTTONUP : WM_RBUTTONUP, 0, at);
        POINT screen = stop.point;
        ClientToScreen(window, &screen);
        const auto notch = static_cast<short>(round % 4 < 2 ? WHEEL_DELTA : -WHEEL_DELTA);
        host.manager.OnWindowMessage(WM_MOUSEWHEEL, MAKEWPARAM(0, notch), PointParam(screen));
        PumpMessages();
        ++round;
    };
    // The first tour makes what stays for good (focus, capture, hover state).
    for (std::size_t i = 0; i < batch; ++i)
        routeRound();
    const int rounds = events / kEventsInRound;
    const GrowthRun run = MeasureGrowth(routeRound, kEarlyEvents / kEventsInRound, rounds);

    const int routedEvents = rounds * kEventsInRound;
    std::printf("%d events routed through PaintManager::OnWindowMessage over the same window\n"
                "(move, press, release of the left or right button, wheel notch; queue pumped)\n",
                routedEvents);
    PrintGrowth("1,000", run.start, run.early, run.end);
    std::printf("  %-22s %.1f us wall, %.1f us process CPU\n\n", "per event",
                run.wall * 1e6 / routedEvents, run.cpu * 1e6 / routedEvents);
    std::fflush(stdout);
}

// Part 4: a dialog with a rounded window region and a computed shadow whose
// size goes back and forth, so that each step computes and draws the shadow
// anew. A small dialog: in the debug build a 340 x 250 one costs about 11 ms an
// update, and the run is to stay short.
void MeasureShadow(int updates) {
    constexpr int kEarlyUpdates = 100;
    constexpr int kShadowSizes[] = {10, 9};
    constexpr int kDialogWidth = 160;
    constexpr int kDialogHeight = 120;
    constexpr int kCorner = 16;
    support::ManagerHost host;
    // Away from the pointer, which the routing part left over its window.
    if (!host.CreateHost(CRect(400, 300, 400 + kDialogWidth, 300 + kDialogHeight), true)) {
        std::printf("No dialog: no shadow measured\n\n");
        return;
    }
    const HWND dialog = host.GetSafeHwnd();
    // The system owns a region once it is set.
    Veneer::UniqueRegion region(
        CreateRoundRectRgn(0, 0, kDialogWidth + 1, kDialogHeight + 1, kCorner, kCorner));
    if (SetWindowRgn(dialog, region.Get(), TRUE))
        region.Release();
    host.manager.CreateShadow(1, false);
    host.manager.SetSize(kShadowSizes[0]);
    PumpMessages();
    const HWND shadow = FindWindowW(L"ShadowWnd", nullptr);
    int followed = 0;
    int update = 0;
    // The shadow window is the dialog grown by the size on every side.
    const auto step = [&] {
        const int size = kShadowSizes[++update % 2];
        host.manager.SetSize(size);
        PumpMessages();
        RECT rect{};
        GetWindowRect(shadow, &rect);
        followed += rect.right - rect.left == kDialogWidth + 2 * size &&
                            rect.bottom - rect.top == kDialogHeight + 2 * size
                        ? 1
                        : 0;
    };
    // The first updates make what stays for good.
    step();
    step();
    followed = 0;
    const GrowthRun run = MeasureGrowth(step, kEarlyUpdates, updates);

    std::printf("%d shadow updates: a %d x %d dialog with a rounded window region and a\n"
                "computed shadow, PaintManager::SetSize alternating %d and %d\n",
                updates, kDialogWidth, kDialogHeight, kShadowSizes[0], kShadowSizes[1]);
    PrintGrowth("100", run.start, run.early, run.end);
    std::printf("  %-22s %.1f us wall, %.1f us process CPU\n", "per update",
                run.wall * 1e6 / updates, run.cpu * 1e6 / updates);
    std::printf("  %-22s %d of %d\n\n", "shadow took the size", followed, updates);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv) {
    const int frames = argc > 1 ? std::max(1, std::atoi(argv[1])) : 2000;
    const int cycles = argc > 2 ? std::max(1000, std::atoi(argv[2])) : 100000;
    const int moves = argc > 3 ? std::max(50, std::atoi(argv[3])) : 50000;
    const int events = argc > 4 ? std::max(1000, std::atoi(argv[4])) : 100000;
    const int shadowUpdates = argc > 5 ? std::max(100, std::atoi(argv[5])) : 10000;
    const auto runStart = Clock::now();
#ifdef __OPTIMIZE__
    std::printf("Drawn controls under Wine, optimised build\n\n");
#else
    std::printf("Drawn controls under Wine, unoptimised (debug) build\n\n");
#endif

    Veneer::Manager::InitGdiplus();
    int result = 0;
    {
        support::ManagerHost host;
        Surface surface;
        if (host.CreateHost(CRect(0, 0, kWidth, kHeight), false) && surface.Ready()) {
            MeasureFrames(host, surface, frames);
            MeasureCycles(host, surface, cycles);
            MeasureRouting(moves, events);
            MeasureShadow(shadowUpdates);
        } else {
            std::fprintf(stderr, "control_benchmark: no window or no surface\n");
            result = 1;
        }
    }
    Veneer::Manager::UnInitGdiplus();
    std::printf("Wall time of the whole run: %.1f s\n", Seconds(Clock::now() - runStart).count());
    return result;
}
