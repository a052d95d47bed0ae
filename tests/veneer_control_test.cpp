/*
 * Google Test suite that pins down how a Veneer control (MControl) and its text-bearing subclass
 * (MControlFont) behave: their defaults, what they report to the parent, child lookup and removal,
 * mouse, key, wheel and timer routing, drawing order, GDI object caching, and behaviour once a
 * manager is attached. Most tests build small trees of RecordingControl, which logs each hook call
 * into its own call list or a shared journal and answers each hook from its answers map. The
 * assertions compare those logs with expected tables, and SCOPED_TRACE names the failing row.
 * Tests in the ControlWithManager fixture need a real host window. The last group uses a GDI
 * high-water gauge to show that repeated build, draw and destroy cycles do not keep GDI objects
 * alive.
 */
#include <veneer/Handles.h>
#include <veneer/MControl.h>
#include <veneer/MControlFont.h>
#include <veneer/MRender.h>
#include <veneer/Manager.h>
#include <veneer/PaintManager.h>
#include "support/DibSurface.h"
#include "support/GdiGauge.h"
#include "support/GdiplusEnvironment.h"
#include "support/ManagerHost.h"
#include "support/RecordingControl.h"
#include "support/Text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

namespace {

using support::BaseMessage;
using support::ControlCall;
using support::ControlUpdate;
using support::JournalEntry;
using support::ManagerHost;
using support::RecordingControl;
using support::RecordingParent;
using Veneer::CPoint;
using Veneer::CRect;
using Veneer::CSize;
using Veneer::CString;
using Veneer::MControl;

// Registering the environment in a namespace-scope initialiser starts GDI+ before gtest runs any
// test, which every font, brush and image case below depends on; the pointer itself is never read,
// hence [[maybe_unused]].
[[maybe_unused]] ::testing::Environment* const g_gdiplus = support::StartGdiplusForAllTests();

// A text-bearing control that draws nothing, with its state open to the tests.
class FontControl : public Veneer::MControlFont {
public:
    // Only the title and visibility vary between tests; the last two MControlFont arguments are
    // fixed at 1, so every FontControl is built the same way.
    FontControl(Veneer::MObject* parent, UINT id, CRect rect, const wchar_t* title = L"",
                int visible = 1)
        : MControlFont(parent, id, rect, title, visible, 1, 1) {}
    // The empty override makes the class concrete while leaving the canvas untouched, so drawing
    // and GDI tests measure only what the base class creates.
    void DrawControl(HDC&, CRect) override {}

    using MControlFont::m_align;
    using MControlFont::m_cursor;
    using MControlFont::m_image;
    using MControlFont::m_image_count;
    using MControlFont::m_mouse_out;
    using MControlFont::m_render_hint;
    using MControlFont::m_text_brush;
    using MControlFont::m_text_color;
    using MControlFont::m_valign;
};

// Converting to UTF-8 lets results be compared with narrow literals, and gtest prints a mismatch
// as readable text rather than as a pointer.
std::string Text(const CString& text) {
    return support::Utf8(text.c_str());
}

// ---------------------------------------------------------------------------
// Fields and their defaults

TEST(VeneerControl, StartsWithTheDocumentedDefaults) {
    RecordingParent parent;
    // The trailing arguments are colour 0, visible 1, enabled 0 and rresponse 1, as the expected
    // table confirms (IsVisible 1, IsEnabled 0, GetRresponse 1); every other field must come from
    // the constructor's own defaults.
    RecordingControl control(&parent, 7, CRect(1, 2, 3, 4), 0, 1, 0, 1);
    // Gathering every value into one name-keyed map lets a single EXPECT_EQ report all wrong
    // defaults together, each under its name, instead of stopping at the first; pointers and
    // handles are cast to long long so that null compares as 0.
    const std::map<std::string, long long> actual = {
        {"GetControlID", control.GetControlID()},
        {"IsVisible", control.IsVisible()},
        {"IsEnabled", control.IsEnabled()},
        {"GetRresponse", control.GetRresponse()},
        {"GetManager", reinterpret_cast<long long>(control.GetManager())},
        {"IsDragDrop", control.IsDragDrop()},
        {"IsTabStop", control.IsTabStop()},
        {"GetDblClk", control.GetDblClk()},
        {"m_pressed", control.m_pressed},
        {"IsKeyDown", control.IsKeyDown()},
        {"IsFocused", control.IsFocused()},
        {"m_hotkey", control.m_hotkey},
        {"m_hotkey_mods", control.m_hotkey_mods},
        {"GetUpdate", control.GetUpdate()},
        {"IsRunTimer", control.IsRunTimer()},
        {"UseImageECM", control.UseImageECM()},
        {"sub-controls", static_cast<long long>(control.GetControls()->size())},
        {"m_hover", reinterpret_cast<long long>(control.m_hover)},
        {"m_mem_dc", reinterpret_cast<long long>(control.m_mem_dc.Get())},
        {"m_anim_dc", reinterpret_cast<long long>(control.m_anim_dc.Get())},
        {"GetTooltip length", static_cast<long long>(control.GetTooltip().GetLength())},
        {"m_cursor", reinterpret_cast<long long>(control.m_cursor)},
        {"m_track_leave", control.m_track_leave},
        {"m_notify_dblclk", control.m_notify_dblclk},
        {"m_notify_key", control.m_notify_key},
        {"m_mouse_out", control.m_mouse_out},
        {"GetTooltipCtrlID", control.GetTooltipCtrlID()},
    };
    // Apart from the three constructor flags, m_mouse_out is the only default that starts at 1;
    // every pointer, handle, counter and flag starts at zero, null or empty.
    const std::map<std::string, long long> expected = {
        {"GetControlID", 7},  {"IsVisible", 1},     {"IsEnabled", 0},
        {"GetRresponse", 1},  {"GetManager", 0},    {"IsDragDrop", 0},
        {"IsTabStop", 0},     {"GetDblClk", 0},     {"m_pressed", 0},
        {"IsKeyDown", 0},     {"IsFocused", 0},     {"m_hotkey", 0},
        {"m_hotkey_mods", 0}, {"GetUpdate", 0},     {"IsRunTimer", 0},
        {"UseImageECM", 0},   {"sub-controls", 0},  {"m_hover", 0},
        {"m_mem_dc", 0},      {"m_anim_dc", 0},     {"GetTooltip length", 0},
        {"m_cursor", 0},      {"m_track_leave", 0}, {"m_notify_dblclk", 0},
        {"m_notify_key", 0},  {"m_mouse_out", 1},   {"GetTooltipCtrlID", 0},
    };
    EXPECT_EQ(actual, expected);
    EXPECT_EQ(control.GetRect(), CRect(1, 2, 3, 4));
    // The parent passed to the constructor is returned unchanged through GetParantObject.
    EXPECT_EQ(control.GetParantObject(), &parent);
    // Both the name and the IsClass check use the base name "MControl", because nothing in
    // RecordingControl gives it another class name.
    EXPECT_STREQ(control.GetClassNameW(), L"MControl");
    EXPECT_TRUE(control.IsClass(L"MControl"));
}

TEST(VeneerControl, TextControlDefaultsFollowTheLibrarySettings) {
    // The font name and width are library-wide settings, so they are saved here and put back
    // before any assertion can fail, which keeps later tests from seeing the changed font.
    const CString savedName = Veneer::Manager::GetFontName();
    const int savedWidth = Veneer::Manager::GetFontWidth();
    Veneer::Manager::SetFont(L"Liberation Serif", 17);
    // A null title is accepted here and must come out as an empty title (length 0 below).
    FontControl control(nullptr, 1, CRect(0, 0, 10, 10), nullptr);
    FontControl titled(nullptr, 2, CRect(0, 0, 10, 10), L"Title");
    // The restore happens right after both controls are built, and GetTextFont still reads
    // "Liberation Serif" afterwards: a control keeps the library font that was in force when it
    // was constructed.
    Veneer::Manager::SetFont(savedName, savedWidth);

    // 99 is a sentinel: if either output were left untouched, the comparison with 0 and 4 would
    // fail.
    UINT align = 99, valign = 99;
    control.GetAlignment(align, valign);
    Gdiplus::Color brushColour;
    // ASSERT rather than EXPECT, because the next line dereferences the brush.
    ASSERT_NE(control.m_text_brush, nullptr);
    control.m_text_brush->GetColor(&brushColour);
    const std::map<std::string, long long> actual = {
        {"title length", static_cast<long long>(control.GetTitle().GetLength())},
        {"font width", control.GetFontWidth()},
        {"text colour", control.m_text_color},
        {"brush colour", brushColour.GetValue()},
        {"font style", control.GetFontStyle()},
        {"align", align},
        {"valign", valign},
        {"render hint", control.m_render_hint},
        {"image", reinterpret_cast<long long>(control.m_image)},
        {"image width", control.GetImageSize().cx},
        {"image height", control.GetImageSize().cy},
        {"image count", control.m_image_count},
        {"image path length", static_cast<long long>(control.GetImagePath().GetLength())},
    };
    // The text colour and the brush both start as opaque white 0xFFFFFFFF, and the image count is
    // already 4 even though no image is loaded; the align value 0 and valign value 4 are the ones
    // the 'unchanged' setter cases below rely on.
    const std::map<std::string, long long> expected = {
        {"title length", 0},
        {"font width", 17},
        {"text colour", 0xFFFFFFFF},
        {"brush colour", 0xFFFFFFFF},
        {"font style", Gdiplus::FontStyleRegular},
        {"align", 0},
        {"valign", 4},
        {"render hint", Gdiplus::TextRenderingHintClearTypeGridFit},
        {"image", 0},
        {"image width", 0},
        {"image height", 0},
        {"image count", 4},
        {"image path length", 0},
    };
    EXPECT_EQ(actual, expected);
    EXPECT_EQ(Text(control.GetTextFont()), "Liberation Serif");
    EXPECT_EQ(Text(titled.GetTitle()), "Title");
    // FontControl still reports the base class name, so MControlFont does not give itself a class
    // name of its own.
    EXPECT_STREQ(control.GetClassNameW(), L"MControl");
}

// ---------------------------------------------------------------------------
// Change notification

struct SetterCase {
    // Label shown through SCOPED_TRACE when a case fails.
    const char* name;
    // Visibility passed to the constructor; hidden controls are expected to stay silent for most
    // setters.
    int visible;
    // The single call under test, run on a freshly built control.
    std::function<void(FontControl&)> act;
    // (rectangle, redraw) pairs the parent must hear, in order.
    std::vector<std::pair<CRect, int>> updates;
    // Defaults to the starting rectangle, so only the SetRect cases need to set it.
    CRect rectAfter = CRect(10, 10, 50, 50);
    int visibleAfter = -1; // -1: unchanged
};

// Each row builds a new parent and a control at (10,10,50,50), runs one setter, then checks three
// things: the exact (rect, redraw, sender) updates the parent heard, the rectangle afterwards, and
// the visibility afterwards.
TEST(VeneerControl, SettersNotifyTheParentExactlyAsSpecified) {
    const CRect start(10, 10, 50, 50);
    const CRect moved(40, 30, 90, 70);
    // The union of start and moved: left and top from start (10,10), right and bottom from moved
    // (90,70). A move is reported as one update covering the old and the new area.
    const CRect both(10, 10, 90, 70);
    // SetRect(40,30,50,40) takes a width and a height, giving (40,30,90,70). Setting the same
    // rectangle still reports it. In UpdateControl without a rectangle, the cases read the first
    // argument as the redraw flag and the second as forcing a hidden control; with a rectangle the
    // order is force, then redraw. Every UpdateAControl case reports redraw 0. The font, colour
    // and hint setters report nothing.
    const std::vector<SetterCase> cases = {
        {"SetRect(CRect)", 1, [&](FontControl& c) { c.SetRect(moved); }, {{both, 1}}, moved},
        {"SetRect(x, y, cx, cy)",
         1,
         [](FontControl& c) { c.SetRect(40, 30, 50, 40); },
         {{both, 1}},
         moved},
        {"SetRect when hidden", 0, [&](FontControl& c) { c.SetRect(moved); }, {}, moved},
        {"SetRect to the same", 1, [&](FontControl& c) { c.SetRect(start); }, {{start, 1}}},
        {"SetVisible(0)", 1, [](FontControl& c) { c.SetVisible(0); }, {{start, 1}}, start, 0},
        {"SetVisible(1) when hidden",
         0,
         [](FontControl& c) { c.SetVisible(1); },
         {{start, 1}},
         start,
         1},
        {"SetVisible unchanged", 1, [](FontControl& c) { c.SetVisible(1); }, {}},
        {"SetVisible(0, no notify)", 1, [](FontControl& c) { c.SetVisible(0, 0); }, {}, start, 0},
        {"SetVisible(0, notify)",
         1,
         [](FontControl& c) { c.SetVisible(0, 1); },
         {{start, 1}},
         start,
         0},
        {"SetEnabled(0)", 1, [](FontControl& c) { c.SetEnabled(0); }, {{start, 1}}},
        {"SetEnabled unchanged", 1, [](FontControl& c) { c.SetEnabled(1); }, {}},
        {"SetEnabled(0) when hidden", 0, [](FontControl& c) { c.SetEnabled(0); }, {}},
        {"UpdateControl(0, 0)", 1, [](FontControl& c) { c.UpdateControl(0, 0); }, {{start, 0}}},
        {"UpdateControl when hidden", 0, [](FontControl& c) { c.UpdateControl(1, 0); }, {}},
        {"UpdateControl forced when hidden",
         0,
         [](FontControl& c) { c.UpdateControl(1, 1); },
         {{start, 1}}},
        {"UpdateControl(rect)",
         1,
         [](FontControl& c) { c.UpdateControl(CRect(1, 2, 3, 4), 0, 1); },
         {{CRect(1, 2, 3, 4), 1}}},
        {"UpdateControl(rect) forced when hidden",
         0,
         [](FontControl& c) { c.UpdateControl(CRect(1, 2, 3, 4), 1, 0); },
         {{CRect(1, 2, 3, 4), 0}}},
        {"UpdateAControl", 1, [](FontControl& c) { c.UpdateAControl(0, 0); }, {{start, 0}}},
        {"UpdateAControl when hidden", 0, [](FontControl& c) { c.UpdateAControl(0, 0); }, {}},
        {"UpdateAControl forced when hidden",
         0,
         [](FontControl& c) { c.UpdateAControl(1, 1); },
         {{start, 0}}},
        {"SetTitle", 1, [](FontControl& c) { c.SetTitle(L"new"); }, {{start, 1}}},
        {"SetTitle when hidden", 0, [](FontControl& c) { c.SetTitle(L"new"); }, {}},
        {"SetAlignment", 1, [](FontControl& c) { c.SetAlignment(2); }, {{start, 1}}},
        {"SetAlignment unchanged", 1, [](FontControl& c) { c.SetAlignment(0); }, {}},
        {"SetAlignment when hidden", 0, [](FontControl& c) { c.SetAlignment(2); }, {}},
        {"SetVAlignment", 1, [](FontControl& c) { c.SetVAlignment(8); }, {{start, 1}}},
        {"SetVAlignment unchanged", 1, [](FontControl& c) { c.SetVAlignment(4); }, {}},
        {"SetAlignment(h, v)", 1, [](FontControl& c) { c.SetAlignment(1, 8); }, {{start, 1}}},
        {"SetAlignment(h, v) unchanged", 1, [](FontControl& c) { c.SetAlignment(0, 4); }, {}},
        {"SetFont",
         1,
         [](FontControl& c) { c.SetFont(L"Tahoma", 20, Gdiplus::FontStyleBold); },
         {}},
        {"SetTextFont", 1, [](FontControl& c) { c.SetTextFont(L"Tahoma"); }, {}},
        {"SetTextColor", 1, [](FontControl& c) { c.SetTextColor(Gdiplus::Color(0xFF102030)); }, {}},
        {"SetFontWidth", 1, [](FontControl& c) { c.SetFontWidth(30); }, {}},
        {"SetFontStyle", 1, [](FontControl& c) { c.SetFontStyle(Gdiplus::FontStyleItalic); }, {}},
        {"SetTextRenderingHint",
         1,
         [](FontControl& c) { c.SetTextRenderingHint(Gdiplus::TextRenderingHintAntiAlias); },
         {}},
    };
    // A fresh parent and control per row keep the update lists of different cases apart.
    for (const SetterCase& setter : cases) {
        SCOPED_TRACE(setter.name);
        RecordingParent parent;
        // Id 5 is arbitrary; only the sender pointer takes part in the comparison.
        FontControl control(&parent, 5, start, L"", setter.visible);
        setter.act(control);
        std::vector<ControlUpdate> expected;
        // The sender pointer can only be filled in here, since the control exists only inside the
        // loop.
        for (const auto& [rect, redraw] : setter.updates)
            expected.push_back({rect, redraw, &control});
        EXPECT_EQ(parent.updates, expected);
        EXPECT_EQ(control.GetRect(), setter.rectAfter);
        // A visibleAfter of -1 means the setter must not have changed the starting visibility.
        EXPECT_EQ(control.IsVisible(),
                  setter.visibleAfter < 0 ? setter.visible : setter.visibleAfter);
    }
}

// SendMessageW passes the message to the parent with the control's id in front and returns
// whatever the parent answers.
TEST(VeneerControl, SendMessageReachesTheParentWithTheControlsId) {
    RecordingParent parent;
    parent.messageAnswer = 42;
    RecordingControl control(&parent, 9, CRect(0, 0, 10, 10));
    EXPECT_EQ(control.SendMessageW(0x1234, 5, 6), 42);
    // The last field of BaseMessage is a point, left empty because SendMessageW carries none.
    EXPECT_EQ(parent.messages, (std::vector<BaseMessage>{{9, 0x1234, 5, 6, {}}}));
    RecordingControl orphan(nullptr, 9, CRect(0, 0, 10, 10));
    // With no parent there is nobody to answer, and the call returns 0.
    EXPECT_EQ(orphan.SendMessageW(0x1234, 5, 6), 0);
}

// SetUpdate spreads the flag only to sub-controls whose rectangle overlaps the container's
// (0,0,100,100).
TEST(VeneerControl, SetUpdateReachesOnlySubControlsOverlappingTheControl) {
    RecordingControl container(nullptr, 1, CRect(0, 0, 100, 100));
    RecordingControl* inside = container.AddChild(2, CRect(10, 10, 20, 20));
    // This child lies partly outside (90..120) and is still reached, because overlap is enough.
    RecordingControl* across = container.AddChild(3, CRect(90, 90, 120, 120));
    // This child starts at x = 100, where the container's right edge ends, so the two share only
    // an edge and the child never hears SetUpdate.
    RecordingControl* outside = container.AddChild(4, CRect(100, 0, 150, 50));
    // The nested child is reached through 'inside', so the flag passes down more than one level.
    RecordingControl* nested = inside->AddChild(5, CRect(12, 12, 14, 14));
    container.SetUpdate(1, 0);
    container.SetUpdate(0, 0);
    const std::vector<std::pair<RecordingControl*, std::vector<ControlCall>>> expected = {
        {inside, {{"SetUpdate", 1, {}}, {"SetUpdate", 0, {}}}},
        {across, {{"SetUpdate", 1, {}}, {"SetUpdate", 0, {}}}},
        {outside, {}},
        {nested, {{"SetUpdate", 1, {}}, {"SetUpdate", 0, {}}}},
    };
    for (const auto& [child, calls] : expected) {
        SCOPED_TRACE(child->GetControlID());
        EXPECT_EQ(child->calls, calls);
    }
    // Setting the flag to 0 last leaves the container's own flag at 0.
    EXPECT_EQ(container.GetUpdate(), 0);
}

// ---------------------------------------------------------------------------
// Children: lookup, removal, destruction

TEST(VeneerControl, GetControlSearchesSubControlsDepthFirstThenAreas) {
    // AddChild's fifth argument true makes the child an area rather than a sub-control; GetControl
    // searches every sub-control tree before any area.
    RecordingControl root(nullptr, 1, CRect(0, 0, 100, 100));
    RecordingControl* first = root.AddChild(2, CRect(0, 0, 10, 10));
    // 'deep' sits under 'first' and must be found before 'second' is looked at: the search is
    // depth-first.
    RecordingControl* deep = first->AddChild(3, CRect(0, 0, 5, 5));
    RecordingControl* second = root.AddChild(4, CRect(0, 0, 10, 10));
    RecordingControl* area = root.AddChild(5, CRect(0, 0, 10, 10), 0, true);
    RecordingControl* inArea = area->AddChild(6, CRect(0, 0, 5, 5));
    // The same id below a sub-control and as an area: the sub-control's wins.
    RecordingControl* twinInControls = second->AddChild(7, CRect(0, 0, 5, 5));
    area->AddChild(7, CRect(0, 0, 5, 5));
    // Id 1 is root's own id and is not found, so GetControl searches only below the control it is
    // called on; 99 exists nowhere.
    const std::vector<std::pair<UINT, MControl*>> cases = {
        {2, first},  {3, deep},           {4, second},  {5, area},
        {6, inArea}, {7, twinInControls}, {1, nullptr}, {99, nullptr},
    };
    for (const auto& [id, expected] : cases) {
        SCOPED_TRACE(id);
        EXPECT_EQ(root.GetControl(id), expected);
    }
}

// Removal must destroy the removed control and its children and must clear the hover pointer if it
// pointed at one of them.
TEST(VeneerControl, RemovingChildrenDestroysThemAndForgetsTheHoverOne) {
    std::vector<UINT> destroyed;
    RecordingControl root(nullptr, 1, CRect(0, 0, 100, 100));
    // destroyed collects, in order, the ids reported through root's onDestroy hook while children
    // are deleted.
    root.onDestroy = [&](UINT id) {
        destroyed.push_back(id);
    };
    RecordingControl* a = root.AddChild(2, CRect(0, 0, 10, 10));
    RecordingControl* b = root.AddChild(3, CRect(0, 0, 10, 10));
    b->AddChild(4, CRect(0, 0, 5, 5));
    root.AddChild(5, CRect(0, 0, 10, 10), 0, true);
    RecordingControl stranger(nullptr, 6, CRect(0, 0, 10, 10));

    root.m_hover = a;
    // A control that was never added is not destroyed; the call returns 0, the same value as a
    // successful removal, so the result alone cannot tell the two apart.
    EXPECT_EQ(root.RemoveControl(&stranger), 0);
    EXPECT_EQ(destroyed, std::vector<UINT>{});
    EXPECT_EQ(root.RemoveControl(a), 0);
    EXPECT_EQ(destroyed, std::vector<UINT>{2});
    // a was the hover control, so removing it must also reset m_hover, or a later mouse event
    // would reach a deleted control.
    EXPECT_EQ(root.m_hover, nullptr);
    EXPECT_EQ(*root.GetControls(), std::vector<MControl*>{b});

    root.m_hover = b;
    destroyed.clear();
    root.RemoveAllControl();
    // Areas first, then sub-controls, each followed by its own children.
    EXPECT_EQ(destroyed, (std::vector<UINT>{5, 3, 4}));
    EXPECT_EQ(root.m_hover, nullptr);
    EXPECT_TRUE(root.GetControls()->empty());
    // Area 5 can no longer be found, so RemoveAllControl empties the area list as well as the
    // sub-controls.
    EXPECT_EQ(root.GetControl(5), nullptr);
}

// ---------------------------------------------------------------------------
// Mouse routing

TEST(VeneerControl, TheLastOverlappingSubControlTakesThePress) {
    // One press: where it lands, which button, the journal it must produce and the container's
    // result.
    struct Case {
        CPoint point;
        bool right;
        std::vector<JournalEntry> journal;
        int result;
    };
    // Children 2 (10..100) and 3 (50..150) overlap at (60,60), where the later child 3 takes the
    // press. At (180,180) neither child is hit, so the container's own hook runs and returns its
    // default 0. The right button passes the given flags (MK_LBUTTON) through unchanged.
    const std::vector<Case> cases = {
        {{20, 20}, false, {{2, {"LButtonDown", MK_LBUTTON, {20, 20}}}}, 1},
        {{60, 60}, false, {{3, {"LButtonDown", MK_LBUTTON, {60, 60}}}}, 1},
        {{120, 120}, false, {{3, {"LButtonDown", MK_LBUTTON, {120, 120}}}}, 1},
        {{180, 180}, false, {{1, {"LButtonDown", MK_LBUTTON, {180, 180}}}}, 0},
        {{60, 60}, true, {{3, {"RButtonDown", MK_LBUTTON, {60, 60}}}}, 1},
        {{20, 20}, true, {{2, {"RButtonDown", MK_LBUTTON, {20, 20}}}}, 1},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(::testing::Message()
                     << test.point.x << "," << test.point.y << (test.right ? " right" : " left"));
        std::vector<JournalEntry> journal;
        RecordingControl container(nullptr, 1, CRect(0, 0, 200, 200));
        container.journal = &journal;
        RecordingControl* a = container.AddChild(2, CRect(10, 10, 100, 100));
        RecordingControl* b = container.AddChild(3, CRect(50, 50, 150, 150));
        // Both children answer 1, so a result of 1 shows that a child took the press.
        for (RecordingControl* child : {a, b}) {
            child->answers["LButtonDown"] = 1;
            child->answers["RButtonDown"] = 1;
        }
        const int result = test.right ? container.OnRButtonDown(MK_LBUTTON, test.point)
                                      : container.OnLButtonDown(MK_LBUTTON, test.point);
        EXPECT_EQ(journal, test.journal);
        EXPECT_EQ(result, test.result);
        // m_pressed is set after every press, including the one only the container handled.
        EXPECT_EQ(container.m_pressed, 1);
    }
}

// Each row spoils child 3, which overlaps child 2 completely and as the later child would
// otherwise take the press.
TEST(VeneerControl, HiddenDisabledOrUnresponsiveSubControlsDoNotTakeThePress) {
    const std::vector<std::pair<const char*, std::function<void(RecordingControl&)>>> cases = {
        {"hidden",
         [](RecordingControl& c) {
             c.SetVisible(0);
         }},
        {"disabled",
         [](RecordingControl& c) {
             c.SetEnabled(0);
         }},
        {"unresponsive",
         [](RecordingControl& c) {
             c.SetRresponse(0);
         }},
    };
    for (const auto& [name, spoil] : cases) {
        SCOPED_TRACE(name);
        std::vector<JournalEntry> journal;
        RecordingControl container(nullptr, 1, CRect(0, 0, 200, 200));
        container.journal = &journal;
        container.AddChild(2, CRect(10, 10, 100, 100));
        // Hidden, disabled and unresponsive each have to pass the press on to child 2.
        spoil(*container.AddChild(3, CRect(10, 10, 100, 100)));
        container.OnLButtonDown(0, {20, 20});
        // Only child 2 appears; the container's own hook is not logged once a sub-control has been
        // given the press.
        EXPECT_EQ(journal, (std::vector<JournalEntry>{{2, {"LButtonDown", 0, {20, 20}}}}));
    }
}

// After a press, moves go only to the pressed child, even over another child or outside both,
// until the button is released.
TEST(VeneerControl, APressedControlKeepsTheMovesUntilRelease) {
    std::vector<JournalEntry> journal;
    RecordingControl container(nullptr, 1, CRect(0, 0, 200, 200));
    container.journal = &journal;
    RecordingControl* a = container.AddChild(2, CRect(10, 10, 100, 100));
    RecordingControl* b = container.AddChild(3, CRect(110, 110, 150, 150));
    for (RecordingControl* child : {a, b})
        child->answers["MouseMove"] = 1;

    // The press at (20,20) hits child 2 only, which makes it the pressed child.
    container.OnLButtonDown(MK_LBUTTON, {20, 20});
    container.OnMouseMove(MK_LBUTTON, {120, 120});
    container.OnMouseMove(MK_LBUTTON, {180, 180});
    // The release also goes to child 2, though (180,180) is outside it.
    container.OnLButtonUp(0, {180, 180});
    container.OnMouseMove(0, {120, 120});
    const std::vector<JournalEntry> expected = {
        {2, {"LButtonDown", MK_LBUTTON, {20, 20}}},
        // Over the other sub-control and outside both: still the pressed one.
        {2, {"MouseMove", MK_LBUTTON, {120, 120}}},
        {2, {"MouseMove", MK_LBUTTON, {180, 180}}},
        {2, {"LButtonUp", 0, {180, 180}}},
        // Released: the container and every sub-control see the move.
        {1, {"MouseMove", 0, {120, 120}}},
        {2, {"MouseMove", 0, {120, 120}}},
        {3, {"MouseMove", 0, {120, 120}}},
    };
    EXPECT_EQ(journal, expected);
    // The move after release ends inside child 3, which becomes the hover.
    EXPECT_EQ(container.m_hover, b);
    EXPECT_EQ(container.m_pressed, 0);
}

TEST(VeneerControl, MovesMakeTheLastAnsweringSubControlUnderThePointTheHover) {
    // One move: where it lands, each child's MouseMove answer, the expected hover id and the
    // result.
    struct Case {
        const char* name;
        CPoint point;
        std::vector<int> answers; // MouseMove answers of children 2, 3, 4
        UINT hover;               // 0: none
        int result;
    };
    // Children 2 and 3 overlap at (50..100); child 4 lies elsewhere.
    const std::vector<Case> cases = {
        {"two answering under the point", {60, 60}, {1, 1, 0}, 3, 1},
        {"only the first answers", {60, 60}, {1, 0, 0}, 2, 1},
        {"an answering child elsewhere", {20, 20}, {0, 0, 1}, 0, 1},
        {"nobody answers", {60, 60}, {0, 0, 0}, 0, 0},
    };
    // Each row gets a new container, so no hover is left over from the previous row.
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        RecordingControl container(nullptr, 1, CRect(0, 0, 200, 200));
        const std::vector<RecordingControl*> children = {
            container.AddChild(2, CRect(10, 10, 100, 100)),
            container.AddChild(3, CRect(50, 50, 150, 150)),
            container.AddChild(4, CRect(160, 160, 190, 190)),
        };
        // answers[i] belongs to children[i], that is ids 2, 3 and 4 in that order.
        for (std::size_t i = 0; i < children.size(); ++i)
            children[i]->answers["MouseMove"] = test.answers[i];
        // With child 4 answering 1 at (20,20) the result is 1 but no hover is chosen: every child
        // is asked, but only a child under the point can become the hover.
        EXPECT_EQ(container.OnMouseMove(0, test.point), test.result);
        EXPECT_EQ(container.m_hover, test.hover ? container.GetControl(test.hover) : nullptr);
    }
}

// With m_track_leave set, m_mouse_out is 0 while moves fall inside (10,10,50,50) and 1 once they
// leave it; (60,60) and (70,70) are outside, and (15,15) brings it back to 0.
TEST(VeneerControl, TrackLeaveFollowsThePointerInAndOut) {
    RecordingControl control(nullptr, 1, CRect(10, 10, 50, 50));
    control.m_track_leave = 1;
    const std::vector<std::pair<CPoint, int>> moves = {
        {{20, 20}, 0}, {{30, 30}, 0}, {{60, 60}, 1}, {{70, 70}, 1}, {{15, 15}, 0}};
    for (const auto& [point, mouseOut] : moves) {
        control.OnMouseMove(0, point);
        EXPECT_EQ(control.m_mouse_out, mouseOut) << point.x << "," << point.y;
    }
}

TEST(VeneerControl, ScrollBarSubControlsGetTheUntranslatedPoint) {
    using Entry = std::function<int(RecordingControl&, CPoint)>;
    // One mouse hook and the point each kind of child must receive.
    struct Case {
        const char* hook;
        Entry entry;
        // Button-up and double-click events reach only the hover child, so those rows make the
        // child the hover first.
        bool needsHover;
        // What children 1, 2 and 3 receive for a click at (10, 10) when the
        // container shifts its points by (5, 7).
        CPoint forScrollBars;
        CPoint forOthers;
    };
    const CPoint plain(10, 10);
    const CPoint shifted(15, 17);
    // shift is RecordingControl's offset for translating points: (10,10) becomes (15,17) for
    // ordinary children, while ids 1 and 2, the ones the expectations treat as scroll bars, get
    // (10,10) unchanged.
    const std::vector<Case> cases = {
        {"MouseMove", [](RecordingControl& c, CPoint p) { return c.OnMouseMove(0, p); }, false,
         plain, shifted},
        {"LButtonDown", [](RecordingControl& c, CPoint p) { return c.OnLButtonDown(0, p); }, false,
         plain, shifted},
        {"LButtonUp", [](RecordingControl& c, CPoint p) { return c.OnLButtonUp(0, p); }, true,
         plain, shifted},
        {"LButtonDblClk", [](RecordingControl& c, CPoint p) { return c.OnLButtonDblClk(0, p); },
         true, plain, shifted},
        {"RButtonDown", [](RecordingControl& c, CPoint p) { return c.OnRButtonDown(0, p); }, false,
         plain, shifted},
        {"RButtonUp", [](RecordingControl& c, CPoint p) { return c.OnRButtonUp(0, p); }, true,
         plain, shifted},
        {"RButtonDblClk", [](RecordingControl& c, CPoint p) { return c.OnRButtonDblClk(0, p); },
         true, plain, shifted},
        // The wheel is never translated.
        {"Scroll", [](RecordingControl& c, CPoint p) { return c.OnScroll(1, 0, p); }, false, plain,
         plain},
    };
    for (const Case& test : cases) {
        // The same container id 9 is used throughout; only the child's id decides which point it
        // must get.
        for (const UINT id : {1u, 2u, 3u}) {
            SCOPED_TRACE(::testing::Message() << test.hook << " to child " << id);
            RecordingControl container(nullptr, 9, CRect(0, 0, 100, 100));
            container.shift = CPoint(5, 7);
            RecordingControl* child = container.AddChild(id, CRect(0, 0, 100, 100));
            // With double-click support on, double clicks arrive as double clicks rather than as
            // presses (see the next test).
            child->m_dbl_clk = 1;
            if (test.needsHover)
                container.m_hover = child;
            test.entry(container, plain);
            EXPECT_EQ(child->Calls(test.hook),
                      (std::vector<ControlCall>{
                          {test.hook, 0, id == 3 ? test.forOthers : test.forScrollBars}}));
        }
    }
}

// A double click on a control with m_dbl_clk 0 goes to the press hook instead; with support on, a
// left double click inside the control also notifies the parent when m_notify_dblclk is set.
TEST(VeneerControl, DoubleClicksWithoutDoubleClickSupportActAsPresses) {
    struct Case {
        const char* name;
        bool right;
        int dblClk;
        int notify;
        CPoint point;
        std::vector<ControlCall> calls;
        std::vector<BaseMessage> messages;
    };
    const CPoint in(20, 30);
    const CPoint out(300, 300);
    // The notification reads {4, 3, MK_LBUTTON, 0, in}: sender id 4 first, then the values the
    // tests expect. It is sent only for a left double click inside the rectangle with notification
    // on; a double click at (300,300) or with the right button sends nothing.
    const std::vector<Case> cases = {
        {"left, no double clicks", false, 0, 1, in, {{"LButtonDown", MK_LBUTTON, in}}, {}},
        {"left, double clicks",
         false,
         1,
         1,
         in,
         {{"LButtonDblClk", MK_LBUTTON, in}},
         {{4, 3, MK_LBUTTON, 0, in}}},
        {"left, double clicks, no notification",
         false,
         1,
         0,
         in,
         {{"LButtonDblClk", MK_LBUTTON, in}},
         {}},
        {"left, double clicks, outside",
         false,
         1,
         1,
         out,
         {{"LButtonDblClk", MK_LBUTTON, out}},
         {}},
        {"right, no double clicks", true, 0, 1, in, {{"RButtonDown", MK_LBUTTON, in}}, {}},
        {"right, double clicks", true, 1, 1, in, {{"RButtonDblClk", MK_LBUTTON, in}}, {}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        RecordingParent parent;
        RecordingControl control(&parent, 4, CRect(10, 10, 100, 100));
        control.m_dbl_clk = test.dblClk;
        control.m_notify_dblclk = test.notify;
        // m_pressed starts at 1 so that the check below can show every double click clears it.
        control.m_pressed = 1;
        if (test.right)
            control.OnRButtonDblClk(MK_LBUTTON, test.point);
        else
            control.OnLButtonDblClk(MK_LBUTTON, test.point);
        EXPECT_EQ(control.calls, test.calls);
        EXPECT_EQ(parent.messages, test.messages);
        EXPECT_EQ(control.m_pressed, 0);
    }
}

// Any control that is hidden, or visible but with rresponse 0, must return 0 from every entry
// point, call none of its hooks and send the parent nothing, even though each hook would answer 1
// and key notification is on.
TEST(VeneerControl, HiddenOrUnresponsiveControlsIgnoreEveryEntryPoint) {
    using Entry = std::function<int(RecordingControl&)>;
    const std::vector<std::pair<const char*, Entry>> entries = {
        {"OnMouseMove",
         [](RecordingControl& c) {
             return c.OnMouseMove(0, {20, 20});
         }},
        {"OnLButtonDown",
         [](RecordingControl& c) {
             return c.OnLButtonDown(0, {20, 20});
         }},
        {"OnLButtonUp",
         [](RecordingControl& c) {
             return c.OnLButtonUp(0, {20, 20});
         }},
        {"OnLButtonDblClk",
         [](RecordingControl& c) {
             return c.OnLButtonDblClk(0, {20, 20});
         }},
        {"OnRButtonDown",
         [](RecordingControl& c) {
             return c.OnRButtonDown(0, {20, 20});
         }},
        {"OnRButtonUp",
         [](RecordingControl& c) {
             return c.OnRButtonUp(0, {20, 20});
         }},
        {"OnRButtonDblClk",
         [](RecordingControl& c) {
             return c.OnRButtonDblClk(0, {20, 20});
         }},
        {"OnScroll",
         [](RecordingControl& c) {
             return c.OnScroll(1, 0, {20, 20});
         }},
        {"OnKeyDown",
         [](RecordingControl& c) {
             return c.OnKeyDown('A', 1, 0);
         }},
    };
    for (const auto& [name, entry] : entries) {
        // The two pairs are (hidden, responsive) and (visible, unresponsive); enabled stays 1, so
        // only these two flags are tested.
        for (const auto& [visible, rresponse] : {std::pair{0, 1}, std::pair{1, 0}}) {
            SCOPED_TRACE(::testing::Message()
                         << name << " visible " << visible << " rresponse " << rresponse);
            RecordingParent parent;
            RecordingControl control(&parent, 1, CRect(10, 10, 100, 100), 0, visible, 1, rresponse);
            control.m_notify_key = 1;
            for (const char* hook :
                 {"MouseMove", "LButtonDown", "LButtonUp", "LButtonDblClk", "RButtonDown",
                  "RButtonUp", "RButtonDblClk", "Scroll", "KeyDown"})
                control.answers[hook] = 1;
            EXPECT_EQ(entry(control), 0);
            EXPECT_TRUE(control.calls.empty());
            EXPECT_TRUE(parent.messages.empty());
        }
    }
    // PtInRect of a hidden control is false even for a point inside its rectangle, which lets the
    // routing ignore hidden controls through the hit test.
    RecordingControl hidden(nullptr, 1, CRect(10, 10, 100, 100), 0, 0);
    EXPECT_FALSE(hidden.PtInRect({20, 20}));
}

// ---------------------------------------------------------------------------
// Wheel, keys and timer

TEST(VeneerControl, TheWheelGoesToTheHoverThenTheControlThenTheFirstSubControl) {
    using Setup = std::function<void(RecordingControl&, RecordingControl&, RecordingControl&)>;
    // A setup that arranges the container and its two children, the wheel point, and the expected
    // result and journal.
    struct Case {
        const char* name;
        Setup setup;
        CPoint point;
        int result;
        std::vector<JournalEntry> journal;
    };
    const CPoint p(60, 60);
    // The wheel differs from presses: a hover child under the point comes first, then the
    // container itself, then the children in list order, and the first that answers ends it. When
    // nobody answers, all three are asked and the result is 0.
    const std::vector<Case> cases = {
        {"the control answers",
         [](auto& c, auto&, auto&) { c.answers["Scroll"] = 1; },
         p,
         1,
         {{1, {"Scroll", 0, p}}}},
        {"the first sub-control under the point answers",
         [](auto&, auto& a, auto& b) { a.answers["Scroll"] = b.answers["Scroll"] = 1; },
         p,
         1,
         {{1, {"Scroll", 0, p}}, {2, {"Scroll", 0, p}}}},
        {"nobody answers",
         [](auto&, auto&, auto&) {},
         p,
         0,
         {{1, {"Scroll", 0, p}}, {2, {"Scroll", 0, p}}, {3, {"Scroll", 0, p}}}},
        {"the hover sub-control under the point",
         [](auto& c, auto&, auto& b) {
             c.m_hover = &b;
             b.answers["Scroll"] = 1;
         },
         p,
         1,
         {{3, {"Scroll", 0, p}}}},
        {"a hover that refuses the point",
         [](auto& c, auto&, auto& b) {
             c.m_hover = &b;
             // The hover refuses the point through CheckMouseResponse, so it is skipped without
             // being asked, and the container takes the wheel.
             b.answers["CheckMouseResponse"] = 0;
             c.answers["Scroll"] = 1;
         },
         p,
         1,
         {{1, {"Scroll", 0, p}}}},
        {"outside the control",
         [](auto& c, auto&, auto&) { c.answers["Scroll"] = 1; },
         CPoint(300, 300),
         0,
         {}},
        {"disabled", [](auto& c, auto&, auto&) { c.SetEnabled(0); }, p, 0, {}},
    };
    // Both children cover (50..100), so both lie under p = (60,60) and only list order decides
    // between them.
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        std::vector<JournalEntry> journal;
        RecordingControl container(nullptr, 1, CRect(0, 0, 200, 200));
        container.journal = &journal;
        RecordingControl* a = container.AddChild(2, CRect(50, 50, 100, 100));
        RecordingControl* b = container.AddChild(3, CRect(50, 50, 100, 100));
        test.setup(container, *a, *b);
        // Outside the container or when it is disabled nothing is asked at all; the wheel, unlike
        // presses, checks the enabled flag.
        EXPECT_EQ(container.OnScroll(1, 0, test.point), test.result);
        EXPECT_EQ(journal, test.journal);
    }
}

TEST(VeneerControl, KeysDescendToTheFocusedSubControlAndNotify14) {
    using Setup = std::function<void(RecordingControl&, RecordingControl&, RecordingControl&)>;
    // A setup, the key result, the journal of KeyDown calls and the messages the shared parent
    // must hear.
    struct Case {
        const char* name;
        Setup setup;
        int result;
        std::vector<JournalEntry> journal;
        std::vector<BaseMessage> messages;
    };
    constexpr UINT vk = 'K';
    constexpr UINT mods = 0x11;
    // The recorded call keeps the key as its value and carries the repeat count (1) and the
    // modifiers (0x11) in its point field.
    const ControlCall key{"KeyDown", vk, {1, static_cast<LONG>(mods)}};
    // Messages with the value 14 carry the key and modifiers; from1 is sent by the container,
    // from3 by child 3.
    const BaseMessage from1{1, 14, vk, mods, {}};
    const BaseMessage from3{3, 14, vk, mods, {}};
    // Without focus or hover, the container tries its hotkey, then asks itself and then each child
    // in order, stopping at the first that accepts. A focused child takes the key alone. A hover
    // child that accepts causes no message. A hotkey needs both the key and the exact modifiers:
    // 0x10 instead of 0x11 does not match.
    const std::vector<Case> cases = {
        {"nothing accepts", [](auto&, auto&, auto&) {}, 0, {{1, key}, {2, key}, {3, key}}, {from1}},
        {"the focused sub-control takes it",
         [](auto&, auto&, auto& b) {
             b.m_focused = 1;
             b.m_notify_key = 1;
         },
         0,
         {{3, key}},
         {from3}},
        {"a hidden focused sub-control ends it",
         [](auto&, auto&, auto& b) {
             b.m_focused = 1;
             // A hidden focused child still ends the search: nothing is logged and nothing is
             // notified, so a hidden child with the focus swallows the key.
             b.SetVisible(0);
         },
         0,
         {},
         {}},
        {"the control's hotkey",
         [](auto& c, auto&, auto&) {
             c.m_hotkey = vk;
             c.m_hotkey_mods = mods;
         },
         1,
         {{1, key}},
         {from1}},
        {"a hotkey with other modifiers",
         [](auto& c, auto&, auto&) {
             c.m_hotkey = vk;
             c.m_hotkey_mods = 0x10;
         },
         0,
         {{1, key}, {2, key}, {3, key}},
         {from1}},
        {"the first accepting sub-control",
         [](auto&, auto& a, auto& b) { a.answers["KeyDown"] = b.answers["KeyDown"] = 1; },
         1,
         {{1, key}, {2, key}},
         {from1}},
        {"the hover sub-control accepts: no notification",
         [](auto& c, auto&, auto& b) {
             c.m_hover = &b;
             b.answers["KeyDown"] = 1;
         },
         1,
         {{3, key}},
         {}},
        {"without notification",
         [](auto& c, auto&, auto&) { c.m_notify_key = 0; },
         0,
         {{1, key}, {2, key}, {3, key}},
         {}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        std::vector<JournalEntry> journal;
        RecordingParent parent;
        // The container and both children share one parent, so every notification lands in a
        // single message list.
        RecordingControl container(&parent, 1, CRect(0, 0, 200, 200));
        container.journal = &journal;
        container.m_notify_key = 1;
        // Adopt takes ownership of a separately built child, so the children can have the
        // recording parent as their MObject parent rather than the container.
        RecordingControl* a =
            container.Adopt(std::make_unique<RecordingControl>(&parent, 2, CRect(0, 0, 9, 9)));
        RecordingControl* b =
            container.Adopt(std::make_unique<RecordingControl>(&parent, 3, CRect(0, 0, 9, 9)));
        a->journal = b->journal = &journal;
        test.setup(container, *a, *b);
        EXPECT_EQ(container.OnKeyDown(vk, 1, mods), test.result);
        EXPECT_EQ(journal, test.journal);
        EXPECT_EQ(parent.messages, test.messages);
        // Key-up returns 0 in every setup, whatever handled the key-down.
        EXPECT_EQ(container.OnKeyUp(vk, 1, mods), 0);
    }
}

TEST(VeneerControl, TimerTicksReachVisibleSubControlsThatRunATimer) {
    // Child flags, the grandchild's Timer answer, whether the child and grandchild must tick, and
    // the container's result.
    struct Case {
        const char* name;
        int runTimer;
        int visible;
        int answer;
        int ticked;
        int result;
    };
    // The container's own Timer hook runs once in every row. The child and, through it, the
    // grandchild are reached only if the child runs a timer and is visible. The result is 1 only
    // when the grandchild answers, so a tick alone is not enough.
    const std::vector<Case> cases = {
        {"running and visible", 1, 1, 1, 1, 1},
        {"running, visible, nothing to do", 1, 1, 0, 1, 0},
        {"not running", 0, 1, 1, 0, 0},
        {"hidden", 1, 0, 1, 0, 0},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        RecordingControl container(nullptr, 1, CRect(0, 0, 100, 100));
        RecordingControl* child = container.AddChild(2, CRect(0, 0, 10, 10));
        RecordingControl* grandchild = child->AddChild(3, CRect(0, 0, 5, 5));
        child->SetRunTimer(test.runTimer);
        child->SetVisible(test.visible);
        // The grandchild always runs a timer, so whether it ticks depends on the child alone.
        grandchild->SetRunTimer(1);
        grandchild->answers["Timer"] = test.answer;
        EXPECT_EQ(container.OnTimer(), test.result);
        EXPECT_EQ(container.Count("Timer"), 1u);
        EXPECT_EQ(static_cast<int>(child->Count("Timer")), test.ticked);
        EXPECT_EQ(static_cast<int>(grandchild->Count("Timer")), test.ticked);
    }
}

// SetControlFocus(0) clears m_focused in each sub-control and, through it, in deeper ones, and
// returns 0.
TEST(VeneerControl, SetControlFocusZeroTakesTheFocusFromEverySubControl) {
    RecordingControl container(nullptr, 1, CRect(0, 0, 100, 100));
    RecordingControl* a = container.AddChild(2, CRect(0, 0, 10, 10));
    RecordingControl* nested = a->AddChild(3, CRect(0, 0, 5, 5));
    a->m_focused = nested->m_focused = 1;
    EXPECT_EQ(container.SetControlFocus(0), 0);
    EXPECT_EQ(a->m_focused, 0);
    EXPECT_EQ(nested->m_focused, 0);
    // OnFocus(1) also returns 0; across both calls child a records exactly one SetControlFocus(0).
    EXPECT_EQ(container.OnFocus(1), 0);
    EXPECT_EQ(a->calls, (std::vector<ControlCall>{{"SetControlFocus", 0, {}}}));
}

// ---------------------------------------------------------------------------
// Drawing

TEST(VeneerControl, DrawsAreasThenTheControlThenSubControlsInListOrder) {
    // Distinct solid colours show which layer ends on top at each sample point.
    constexpr COLORREF red = RGB(200, 0, 0), green = RGB(0, 200, 0), blue = RGB(0, 0, 200),
                       white = RGB(250, 250, 250), grey = RGB(90, 90, 90);
    support::DibSurface canvas(200, 200);
    // Without a ready DIB there is no pixel to read, so the test stops here.
    ASSERT_TRUE(canvas.Ready());
    RecordingControl control(nullptr, 1, CRect(0, 0, 100, 100), red);
    // This area reaches 50 px past the control's right edge and is still drawn there: areas are
    // not clipped to the control.
    control.AddChild(2, CRect(50, 0, 150, 100), green, true); // area, half outside
    // This area does not touch the control at all and, unlike the one above, is not drawn.
    control.AddChild(3, CRect(160, 0, 190, 30), grey, true);  // area off the control
    control.AddChild(4, CRect(20, 20, 60, 60), blue);         // sub-control
    control.AddChild(5, CRect(40, 40, 80, 80), white);        // drawn over 4
    // The hidden child would paint (0,80)..(20,100) grey; the control's red must remain there.
    control.AddChild(6, CRect(0, 80, 20, 100), grey)->SetVisible(0);
    control.Draw(canvas.Dc(), CRect(0, 0, 200, 200));

    // (75,10) lies in both the control and area 2 and shows red, so the control is drawn after the
    // areas; (50,50) lies in children 4 and 5 and shows white, so the list order decides.
    // Untouched pixels read 0.
    const std::vector<std::pair<CPoint, COLORREF>> expected = {
        {{125, 50}, green}, // the area alone
        {{75, 10}, red},    // the control over the area
        {{30, 30}, blue},   // a sub-control over the control
        {{50, 50}, white},  // the later sub-control over the earlier
        {{70, 70}, white},  //
        {{10, 90}, red},    // a hidden sub-control is not drawn
        {{175, 15}, 0},     // an area beside the control is not drawn
        {{180, 180}, 0},    // nothing
    };
    for (const auto& [point, colour] : expected)
        EXPECT_EQ(canvas.ColourAt(point.x, point.y), colour) << point.x << "," << point.y;
}

// Drawing is all-or-nothing for the control, its area and its child: the control must be visible
// and its rectangle must overlap the paint rectangle.
TEST(VeneerControl, DrawSkipsHiddenControlsAndControlsOutsideThePaintRectangle) {
    // The control covers (10,10,100,100). A paint rectangle from (90,90) overlaps it; one from
    // (100,100) only meets the exclusive right and bottom edges and draws nothing.
    const std::vector<std::tuple<const char*, int, CRect, bool>> cases = {
        {"visible, inside", 1, CRect(0, 0, 200, 200), true},
        {"visible, overlapping", 1, CRect(90, 90, 200, 200), true},
        {"visible, outside", 1, CRect(100, 100, 200, 200), false},
        {"hidden", 0, CRect(0, 0, 200, 200), false},
    };
    for (const auto& [name, visible, paint, drawn] : cases) {
        SCOPED_TRACE(name);
        support::DibSurface canvas(200, 200);
        // The area and the child lie wholly inside the control, so whether they are drawn follows
        // the control alone.
        RecordingControl control(nullptr, 1, CRect(10, 10, 100, 100), RGB(1, 2, 3), visible);
        RecordingControl* area = control.AddChild(2, CRect(85, 85, 100, 100), 0, true);
        RecordingControl* child = control.AddChild(3, CRect(85, 85, 100, 100));
        control.Draw(canvas.Dc(), paint);
        const std::size_t count = drawn ? 1 : 0;
        EXPECT_EQ(control.Count("DrawControl"), count);
        EXPECT_EQ(area->Count("DrawControl"), count);
        EXPECT_EQ(child->Count("DrawControl"), count);
    }
}

// UpdateMemDC makes a new memory DC only when the requested size changes, and marks the control
// for update every time.
TEST(VeneerControl, TheMemoryDcIsRebuiltOnlyForANewSize) {
    support::DibSurface canvas(10, 10);
    RecordingControl control(nullptr, 1, CRect(0, 0, 10, 10));
    struct Step {
        int cx, cy;
        bool newDc;
    };
    HDC previous = nullptr;
    // 40x30 creates a DC, asking for 40x30 again keeps it, and 41x30 replaces it.
    for (const Step& step : {Step{40, 30, true}, Step{40, 30, false}, Step{41, 30, true}}) {
        // Clearing the flag first proves that UpdateMemDC itself sets it back to 1, including on
        // the reuse step.
        control.SetUpdate(0, 0);
        control.UpdateMemDC(canvas.Dc(), step.cx, step.cy);
        const HDC dc = control.m_mem_dc.Get();
        ASSERT_NE(dc, nullptr);
        EXPECT_EQ(dc != previous, step.newDc) << step.cx;
        EXPECT_EQ(control.GetUpdate(), 1);
        BITMAP bitmap{};
        // The bitmap selected into the DC has the requested size, so a rebuild does not keep the
        // old dimensions.
        GetObjectW(GetCurrentObject(dc, OBJ_BITMAP), sizeof(bitmap), &bitmap);
        EXPECT_EQ(CSize(bitmap.bmWidth, bitmap.bmHeight), CSize(step.cx, step.cy));
        previous = dc;
    }
    control.UpdateAnimateDC(canvas.Dc(), 5, 6);
    const HDC first = control.m_anim_dc.Get();
    // Unlike the memory DC, the animation DC is made anew even for the same 5x6 size.
    control.UpdateAnimateDC(canvas.Dc(), 5, 6);
    ASSERT_NE(control.m_anim_dc.Get(), nullptr);
    // GetObjectType returns 0 for a handle that no longer names a GDI object, showing the first DC
    // was deleted when it was replaced.
    EXPECT_EQ(GetObjectType(first), 0u) << "the old animation DC is deleted";
}

// ---------------------------------------------------------------------------
// Layout, cursor, fonts and images

TEST(VeneerControl, PositionItem2ValueFollowsTheKindTable) {
    // A position item (kind, from_end, value) resolved inside the range low..high, and the
    // expected result.
    struct Case {
        Veneer::FS_POSITION_ITEM item;
        int low, high;
        int expected;
    };
    // Kind 0 adds the value to low, or takes it from high when from_end is set: 10 + 5 = 15 and 50
    // - 5 = 45. The value is truncated toward zero first, so -2.7 gives 10 - 2 = 8. Kind 1 starts
    // from low + (high - low) / 2: 10 + 11/2 = 15, then 15 + 3 = 18 or 15 - 3 = 12; with the
    // bounds swapped, 21 + (-11)/2 = 21 - 5 = 16. Kind 2 is a percentage: 10 + 20 * 50% = 20, 10 *
    // 33.9% = 3.39 gives 3, and 150% yields high in both rows. Kinds 3 and -1 give 0.
    const std::vector<Case> cases = {
        {{0, 0, 5.0f}, 10, 50, 15},    {{0, 1, 5.0f}, 10, 50, 45},   {{0, 0, -2.7f}, 10, 50, 8},
        {{1, 0, 0.0f}, 10, 21, 15},    {{1, 0, 3.9f}, 10, 21, 18},   {{1, 1, 3.0f}, 10, 21, 12},
        {{1, 0, 0.0f}, 21, 10, 16},    {{2, 0, 50.0f}, 10, 30, 20},  {{2, 0, 33.9f}, 0, 10, 3},
        {{2, 0, 150.0f}, 0, 100, 100}, {{2, 1, 150.0f}, 10, 30, 30}, {{3, 0, 5.0f}, 10, 50, 0},
        {{-1, 0, 5.0f}, 10, 50, 0},
    };
    // An empty rectangle is enough because PositionItem2Value works only on the range it is given.
    RecordingControl control(nullptr, 1, CRect());
    for (const Case& test : cases) {
        SCOPED_TRACE(::testing::Message()
                     << "kind " << test.item.kind << " from end " << test.item.from_end << " value "
                     << test.item.value << " in " << test.low << ".." << test.high);
        EXPECT_EQ(control.PositionItem2Value(test.item, test.low, test.high), test.expected);
    }
}

TEST(VeneerControl, SetCursorExLoadsOnlyTheNamedSystemCursors) {
    // The I-beam is not among the names, so a row that still shows it proves the name left the
    // cursor unchanged.
    const HCURSOR start = LoadCursorW(nullptr, IDC_IBEAM);
    // Only these seven exact lower-case names load a system cursor; "Hand" with a capital, an
    // unknown name, an empty string and null all leave the cursor as it was.
    const std::vector<std::pair<const wchar_t*, HCURSOR>> cases = {
        {L"arrow", LoadCursorW(nullptr, IDC_ARROW)},
        {L"wait", LoadCursorW(nullptr, IDC_WAIT)},
        {L"cross", LoadCursorW(nullptr, IDC_CROSS)},
        {L"sizewe", LoadCursorW(nullptr, IDC_SIZEWE)},
        {L"sizens", LoadCursorW(nullptr, IDC_SIZENS)},
        {L"hand", LoadCursorW(nullptr, IDC_HAND)},
        {L"help", LoadCursorW(nullptr, IDC_HELP)},
        {L"pointer", start},
        {L"Hand", start},
        {L"", start},
        {nullptr, start},
    };
    for (const auto& [name, cursor] : cases) {
        SCOPED_TRACE(name ? support::Utf8(name) : "null");
        ASSERT_NE(cursor, nullptr);
        RecordingControl control(nullptr, 1, CRect(10, 10, 50, 50));
        control.m_cursor = start;
        // SetCursorEx returns 0 whether or not it recognised the name.
        EXPECT_EQ(control.SetCursorEx(name), 0);
        EXPECT_EQ(control.m_cursor, cursor);
    }
}

// OnControlSetCursor shows the stored cursor and returns 1 only for a point inside (10,10,50,50);
// outside, or with no cursor stored, it returns 0 and leaves the current cursor alone.
TEST(VeneerControl, TheStoredCursorIsShownOnlyInsideTheControl) {
    const HCURSOR hand = LoadCursorW(nullptr, IDC_HAND);
    const HCURSOR arrow = LoadCursorW(nullptr, IDC_ARROW);
    const std::vector<std::tuple<const wchar_t*, CPoint, int, HCURSOR>> cases = {
        {L"hand", {20, 20}, 1, hand},
        {L"hand", {60, 60}, 0, arrow},
        {nullptr, {20, 20}, 0, arrow},
    };
    for (const auto& [name, point, result, shown] : cases) {
        SCOPED_TRACE(::testing::Message() << point.x << "," << point.y);
        // Resetting the thread's cursor to the arrow first makes any change by OnControlSetCursor
        // visible through GetCursor.
        SetCursor(arrow);
        RecordingControl control(nullptr, 1, CRect(10, 10, 50, 50));
        // A null name loads nothing, so m_cursor keeps its null default, which covers the third
        // row.
        control.SetCursorEx(name);
        // The qualified call runs the base class version, bypassing any override in
        // RecordingControl.
        EXPECT_EQ(control.MControl::OnControlSetCursor(0, point), result);
        EXPECT_EQ(GetCursor(), shown);
    }
}

TEST(VeneerControl, TheGdiFontIsCachedUntilSomethingItIsMadeFromChanges) {
    // One change and whether it must make GetGDIFont return a different handle.
    struct Case {
        const char* name;
        std::function<void(FontControl&)> act;
        bool newFont;
    };
    // A new title, ClearGDIFont, another size and another style each build a new font; the same
    // size, an alignment or a colour keep the cached one.
    const std::vector<Case> cases = {
        {"nothing", [](FontControl&) {}, false},
        {"SetTitle", [](FontControl& c) { c.SetTitle(L"other"); }, true},
        {"ClearGDIFont", [](FontControl& c) { c.ClearGDIFont(); }, true},
        {"SetFontWidth, other size", [](FontControl& c) { c.SetFontWidth(30); }, true},
        {"SetFontWidth, same size", [](FontControl& c) { c.SetFontWidth(c.GetFontWidth()); },
         false},
        {"SetFontStyle", [](FontControl& c) { c.SetFontStyle(Gdiplus::FontStyleBold); }, true},
        {"SetAlignment", [](FontControl& c) { c.SetAlignment(2); }, false},
        {"SetTextColor", [](FontControl& c) { c.SetTextColor(Gdiplus::Color(0xFF000000)); }, false},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        FontControl control(nullptr, 1, CRect(0, 0, 10, 10), L"title");
        const HFONT first = control.GetGDIFont();
        ASSERT_NE(first, nullptr);
        // Two calls in a row with nothing changed return the same handle, so the font really is
        // cached.
        EXPECT_EQ(control.GetGDIFont(), first);
        test.act(control);
        const HFONT second = control.GetGDIFont();
        ASSERT_NE(second, nullptr);
        EXPECT_EQ(second != first, test.newFont);
        // A replaced font is deleted, not leaked.
        EXPECT_EQ(GetObjectType(first) == OBJ_FONT, !test.newFont);
    }
}

TEST(VeneerControl, TheGdiFontIsTheLibraryFaceAtTheControlsSizeAndStyle) {
    LOGFONTW stock{};
    GetObjectW(GetStockObject(DEFAULT_GUI_FONT), sizeof(stock), &stock);
    // A requested style and the LOGFONT weight, italic and underline it must produce.
    struct Case {
        int style;
        LONG weight;
        BYTE italic, underline;
    };
    // Bold adds 700 to the stock weight and caps the sum at 1000: a stock weight of 400 would give
    // 1100, cut to 1000. Italic and underline map directly. Strikeout is never set, even when
    // asked for.
    const std::vector<Case> cases = {
        {Gdiplus::FontStyleRegular, stock.lfWeight, 0, 0},
        {Gdiplus::FontStyleBold, std::min<LONG>(stock.lfWeight + 700, 1000), 0, 0},
        {Gdiplus::FontStyleItalic, stock.lfWeight, 1, 0},
        {Gdiplus::FontStyleUnderline, stock.lfWeight, 0, 1},
        {Gdiplus::FontStyleStrikeout, stock.lfWeight, 0, 0},
        {Gdiplus::FontStyleBoldItalic | Gdiplus::FontStyleUnderline,
         std::min<LONG>(stock.lfWeight + 700, 1000), 1, 1},
    };
    // The library font name is changed per row and put back after the loop.
    const CString savedName = Veneer::Manager::GetFontName();
    // The face comes from the library, not from the control; a long name is cut.
    const std::wstring longName(40, L'N');
    for (const auto& [library, face] :
         {std::pair{std::wstring(L"Liberation Sans"), std::wstring(L"Liberation Sans")},
          std::pair{longName, std::wstring(31, L'N')}}) {
        for (const Case& test : cases) {
            SCOPED_TRACE(::testing::Message()
                         << "style " << test.style << " face " << support::Utf8(library.c_str()));
            Veneer::Manager::SetFontName(library.c_str());
            FontControl control(nullptr, 1, CRect(0, 0, 10, 10));
            // The "Tahoma" passed here is expected to be ignored: the face comes from the library
            // setting, and only the size and style come from the control.
            control.SetFont(L"Tahoma", 23, static_cast<Gdiplus::FontStyle>(test.style));
            LOGFONTW made{};
            ASSERT_EQ(GetObjectW(control.GetGDIFont(), sizeof(made), &made),
                      static_cast<int>(sizeof(made)));
            EXPECT_EQ(std::wstring(made.lfFaceName), face);
            // A negative height asks GDI for a character height of 23, matching the width given to
            // SetFont.
            EXPECT_EQ(made.lfHeight, -23);
            EXPECT_EQ(made.lfCharSet, DEFAULT_CHARSET);
            EXPECT_EQ(made.lfWeight, test.weight);
            EXPECT_EQ(made.lfItalic, test.italic);
            EXPECT_EQ(made.lfUnderline, test.underline);
            EXPECT_EQ(made.lfStrikeOut, 0);
        }
    }
    Veneer::Manager::SetFontName(savedName);
}

TEST(VeneerControl, TheTextBrushFollowsTheTextColour) {
    FontControl control(nullptr, 1, CRect(0, 0, 10, 10));
    // The values include half and full transparency, so the brush must copy the alpha channel as
    // well as the colour.
    for (const Gdiplus::ARGB colour : {0xFF102030u, 0x80FFFFFFu, 0x00000000u}) {
        control.SetTextColor(Gdiplus::Color(colour));
        ASSERT_NE(control.m_text_brush, nullptr);
        Gdiplus::Color brush;
        control.m_text_brush->GetColor(&brush);
        EXPECT_EQ(control.m_text_color, colour);
        EXPECT_EQ(brush.GetValue(), colour);
    }
}

TEST(VeneerControl, TitlesAndFontSettingsAreStored) {
    FontControl control(nullptr, 1, CRect(0, 0, 10, 10), L"first");
    // A null title is stored as an empty one.
    control.SetTitle(nullptr);
    EXPECT_EQ(Text(control.GetTitle()), "");
    control.SetTitle(L"second");
    EXPECT_EQ(Text(control.GetTitle()), "second");
    // A null face name is likewise stored as empty.
    control.SetFont(nullptr, 12, Gdiplus::FontStyleItalic);
    EXPECT_EQ(Text(control.GetTextFont()), "");
    control.SetFont(L"Tahoma", 12, Gdiplus::FontStyleItalic);
    control.SetTextFont(L"Courier New");
    EXPECT_EQ(Text(control.GetTextFont()), "Courier New");
    EXPECT_EQ(control.GetFontWidth(), 12);
    EXPECT_EQ(control.GetFontStyle(), Gdiplus::FontStyleItalic);
    control.SetTextRenderingHint(Gdiplus::TextRenderingHintAntiAlias);
    EXPECT_EQ(control.m_render_hint, Gdiplus::TextRenderingHintAntiAlias);
    // A count of 2 is kept; 0 and -3 are ignored, leaving 2.
    for (const auto& [count, stored] : {std::pair{2, 2}, std::pair{0, 2}, std::pair{-3, 2}}) {
        control.SetImageCount(count);
        EXPECT_EQ(control.m_image_count, stored) << count;
    }
}

// ---------------------------------------------------------------------------
// With a manager

TEST(VeneerControl, IsParentVisibleWalksTheContainersUpToTheDialog) {
    // Visibility of the outer and inner containers and of the leaf, and the expected
    // IsParentVisible result for the leaf.
    struct Case {
        const char* name;
        int outerVisible, innerVisible, leafVisible;
        int expected;
    };
    // The walk covers only the containers above the control: a hidden leaf still reports 1, and
    // either hidden container gives 0.
    const std::vector<Case> cases = {
        {"all visible", 1, 1, 1, 1},
        {"the leaf itself hidden", 1, 1, 0, 1},
        {"inner container hidden", 1, 0, 1, 0},
        {"outer container hidden", 0, 1, 1, 0},
    };
    // The host outlives every row; the controls are built on the stack with the host as parent but
    // are never added to its manager.
    ManagerHost host;
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        RecordingControl outer(&host, 1, CRect(0, 0, 100, 100), 0, test.outerVisible);
        RecordingControl* inner = outer.AddChild(2, CRect(0, 0, 50, 50));
        RecordingControl* leaf = inner->AddChild(3, CRect(0, 0, 20, 20));
        inner->SetVisible(test.innerVisible);
        leaf->SetVisible(test.leafVisible);
        EXPECT_EQ(leaf->IsParentVisible(), test.expected);
        // The outer control answers 1 even when it is hidden itself, because its own flag is not
        // part of the walk.
        EXPECT_EQ(outer.IsParentVisible(), 1);
    }
    RecordingParent plainParent;
    EXPECT_EQ(RecordingControl(&plainParent, 1, CRect()).IsParentVisible(), 1);
    // With a plain recording parent the answer is 1; with no parent at all it is 0.
    EXPECT_EQ(RecordingControl(nullptr, 1, CRect()).IsParentVisible(), 0);
}

// The scenarios of a table reach the fixture's host and helper, so they are public.
class ControlWithManager : public ::testing::Test {
public:
    // Every test in the fixture needs the host window, so a failure to create it stops the test.
    void SetUp() override { ASSERT_NE(host.CreateHost(), nullptr); }
    // A top-level control of the host's manager.
    RecordingControl* AddTop(UINT id, CRect rect) {
        // The control is handed to the manager with AddControl and shares the fixture's journal;
        // the tests release such controls only through the manager.
        auto* control = new RecordingControl(&host, id, rect);
        control->journal = &journal;
        host.manager.AddControl(control);
        return control;
    }

    // journal is declared before host, so it is destroyed after the host and the controls its
    // manager holds, which keep a pointer to it.
    std::vector<JournalEntry> journal;
    ManagerHost host;
};

// A press through the manager gives its control the focus and takes it from the previous one, but
// a double click does not move the focus.
TEST_F(ControlWithManager, APressTakesTheFocusAndADoubleClickPressDoesNot) {
    RecordingControl* first = AddTop(1, CRect(0, 0, 50, 50));
    RecordingControl* second = AddTop(2, CRect(60, 0, 110, 50));
    first->OnLButtonDown(0, {10, 10});
    EXPECT_EQ(host.manager.GetFocusControl(), first);
    second->OnRButtonDown(0, {70, 10});
    EXPECT_EQ(host.manager.GetFocusControl(), second);
    // With m_dbl_clk at its default 0 the double click reaches first as LButtonDown, yet no
    // SetControlFocus is logged and the focus stays with second.
    first->OnLButtonDblClk(0, {10, 10});
    EXPECT_EQ(host.manager.GetFocusControl(), second);
    EXPECT_TRUE(second->IsFocusControl());
    EXPECT_FALSE(first->IsFocusControl());
    // Each focus change comes before the press that caused it, and the old control loses the focus
    // before the new one gains it.
    const std::vector<JournalEntry> expected = {
        {1, {"SetControlFocus", 1, {}}},   {1, {"LButtonDown", 0, {10, 10}}},
        {1, {"SetControlFocus", 0, {}}},   {2, {"SetControlFocus", 1, {}}},
        {2, {"RButtonDown", 0, {70, 10}}}, {1, {"LButtonDown", 0, {10, 10}}},
    };
    EXPECT_EQ(journal, expected);
}

TEST_F(ControlWithManager, ADestroyedControlLeavesNoFocusOrHoverReference) {
    using Scenario = std::function<void(ControlWithManager&)>;
    // Each scenario leaves a focused or hover control destroyed by a different route; afterwards
    // the manager must hold no pointer to it.
    const std::vector<std::pair<const char*, Scenario>> cases = {
        {"focused sub-control of a container emptied by RemoveAllControl",
         [](ControlWithManager& f) {
             RecordingControl* top = f.AddTop(1, CRect(0, 0, 50, 50));
             f.host.manager.SetFocusControl(top->AddChild(2, CRect(0, 0, 10, 10)));
             top->RemoveAllControl();
         }},
        {"focused grandchild of a container the manager removes",
         [](ControlWithManager& f) {
             RecordingControl* top = f.AddTop(1, CRect(0, 0, 50, 50));
             RecordingControl* child = top->AddChild(2, CRect(0, 0, 10, 10));
             f.host.manager.SetFocusControl(child->AddChild(3, CRect(0, 0, 5, 5)));
             f.host.manager.RemoveControl(top);
         }},
        {"focused control outside every list",
         [](ControlWithManager& f) {
             // The loose control is attached to the manager only through SetManager and is
             // destroyed by its unique_ptr when the scenario returns.
             auto loose = std::make_unique<RecordingControl>(&f.host, 1, CRect(0, 0, 9, 9));
             loose->SetManager(&f.host.manager);
             f.host.manager.SetFocusControl(loose.get());
         }},
        {"hover control taken out of the manager's list and deleted",
         [](ControlWithManager& f) {
             RecordingControl* top = f.AddTop(1, CRect(0, 0, 50, 50));
             // With no focus and no hover, the walk for Tab makes the first control the hover.
             f.host.manager.GetNextFocusableControl();
             ASSERT_EQ(f.host.manager.GetHoverControl(), top);
             std::vector<MControl*>& list = *f.host.manager.GetControls();
             // The control is taken out of the list by hand and then deleted, so the manager is
             // not told through RemoveControl.
             list.erase(std::find(list.begin(), list.end(), top));
             delete top;
         }},
    };
    for (const auto& [name, scenario] : cases) {
        SCOPED_TRACE(name);
        scenario(*this);
        EXPECT_EQ(host.manager.GetFocusControl(), nullptr);
        EXPECT_EQ(host.manager.GetHoverControl(), nullptr);
        // ClearAllControls empties the manager so the next scenario starts clean.
        host.manager.ClearAllControls();
    }
}

TEST_F(ControlWithManager, TooltipsGoThroughTheManager) {
    // A tip, a mouse position, the CheckMouseResponse answer and the tooltip id the manager must
    // end up with.
    struct Case {
        const char* name;
        const wchar_t* tip;
        CPoint point;
        int response;
        int expected;
    };
    // A move into the control's rectangle with a tip sets the manager's tooltip id to 7; a missing
    // tip, a point outside or a refused point leave it 0.
    const std::vector<Case> cases = {
        {"entering with a tip", L"tip", {10, 10}, 1, 7},
        {"entering without a tip", nullptr, {10, 10}, 1, 0},
        {"outside", L"tip", {80, 80}, 1, 0},
        {"refused point", L"tip", {10, 10}, 0, 0},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        RecordingControl* control = AddTop(7, CRect(0, 0, 50, 50));
        control->SetTooltip(test.tip);
        control->answers["CheckMouseResponse"] = test.response;
        control->OnMouseMove(0, test.point);
        EXPECT_EQ(host.manager.GetTooltipCtrlID(), test.expected);
        // The tip text is stored whatever happens to the manager's id.
        EXPECT_EQ(Text(control->GetTooltip()), test.tip ? support::Utf8(test.tip) : "");
        host.manager.ClearAllControls();
        // The manager outlives every row, so its tooltip id is reset by hand between rows.
        host.manager.SetTooltipCtrlID(0);
    }
    RecordingControl* control = AddTop(8, CRect(0, 0, 50, 50));
    // The form with a rectangle makes the control the tooltip owner at once, without a mouse move.
    control->SetTooltip(CString(L"now"), CRect(0, 0, 50, 50));
    EXPECT_EQ(host.manager.GetTooltipCtrlID(), 8);
    control->ClearTooltip();
    EXPECT_EQ(host.manager.GetTooltipCtrlID(), 0);
    RecordingControl loose(nullptr, 9, CRect(0, 0, 50, 50));
    loose.SetTooltip(CString(L"now"), CRect(0, 0, 50, 50));
    // Without a manager the tip has nowhere to go, and the host's id stays 0.
    EXPECT_EQ(host.manager.GetTooltipCtrlID(), 0);
}

TEST_F(ControlWithManager, AddMTimerRegistersWithTheManagerOnly) {
    RecordingControl* control = AddTop(1, CRect(0, 0, 50, 50));
    control->AddMTimer();
    // The first delete finds exactly one registration and the second none, so AddMTimer registered
    // the control once.
    EXPECT_EQ(host.manager.DeleteFSTimer(control), 1);
    EXPECT_EQ(host.manager.DeleteFSTimer(control), 0);
    RecordingControl loose(nullptr, 2, CRect());
    loose.AddMTimer();
    // A control without a manager registers nothing.
    EXPECT_EQ(host.manager.DeleteFSTimer(&loose), 0);
}

// InvalidateRect(nullptr, 0) marks the control's own rectangle in the host window, or the whole
// client area when the manager draws a layered window.
TEST_F(ControlWithManager, InvalidateRectRepaintsTheControlOrTheWholeLayeredWindow) {
    RecordingControl* control = AddTop(1, CRect(10, 20, 30, 40));
    const HWND window = host.GetSafeHwnd();
    CRect client;
    ::GetClientRect(window, &client);
    for (const auto& [layered, expected] :
         {std::pair{0, CRect(10, 20, 30, 40)}, std::pair{1, client}}) {
        SCOPED_TRACE(layered);
        host.manager.SetLayeredWindow(layered);
        // Validating first clears any pending region, so GetUpdateRect shows only what this call
        // marked.
        ValidateRect(window, nullptr);
        control->InvalidateRect(nullptr, 0);
        CRect dirty;
        GetUpdateRect(window, &dirty, FALSE);
        EXPECT_EQ(dirty, expected);
    }
}

TEST_F(ControlWithManager, GetFontFamilyHandsOutACopyOfTheManagersFamily) {
    auto* control = new FontControl(&host, 1, CRect(0, 0, 50, 50));
    host.manager.AddControl(control);
    // The family cached under "Arial" is the reference every copy must match.
    const Gdiplus::FontFamily* cached = host.manager.FindTempFont(L"Arial");
    ASSERT_NE(cached, nullptr);
    wchar_t cachedName[LF_FACESIZE] = {};
    cached->GetFamilyName(cachedName);
    // The name does not matter: "anything" and null give the same family as "Arial".
    for (const wchar_t* name : {L"Arial", L"anything", static_cast<const wchar_t*>(nullptr)}) {
        Gdiplus::FontFamily* copy = control->GetFontFamily(name);
        ASSERT_NE(copy, nullptr);
        // Each call returns a separate object, not the cached one.
        EXPECT_NE(copy, cached);
        wchar_t copyName[LF_FACESIZE] = {};
        EXPECT_EQ(copy->GetFamilyName(copyName), Gdiplus::Ok);
        EXPECT_STREQ(copyName, cachedName);
    }
    FontControl loose(nullptr, 2, CRect());
    // Without a manager there is no cache, and the result is null.
    EXPECT_EQ(loose.GetFontFamily(L"Arial"), nullptr);
}

TEST_F(ControlWithManager, SetImageTakesAStripFromTheCacheAndRefusesCountsBelowOne) {
    // The library's scroll-bar strip stands in for an application image.
    const HINSTANCE library = GetModuleHandleW(L"Veneer.dll");
    ASSERT_NE(library, nullptr);
    const std::unique_ptr<Gdiplus::Image> strip(
        Veneer::MRender::LoadImageFromIDResource(101, L"PNG", library));
    ASSERT_NE(strip, nullptr);
    // The frame size is derived from this strip: a 400x100 image split into 4 frames would give
    // 100x100.
    const int width = static_cast<int>(strip->GetWidth());
    const int height = static_cast<int>(strip->GetHeight());
    const HINSTANCE savedInstance = Veneer::Manager::GetInstance();
    // The library's module is made the manager's instance for the cases, so SetImage can find
    // resource 101, and the saved instance is restored at the end.
    Veneer::Manager::SetInstance(library);

    struct Case {
        const char* name;
        std::function<int(FontControl&)> set;
        int result;
        CSize size;
        int count;
    };
    // Only a count of 1 or more with an image that exists succeeds; 0 and -1 are refused before
    // any load, and a missing resource, a missing file or a null path fail too. Each failure keeps
    // the default count 4, an empty size and no image.
    const std::vector<Case> cases = {
        {"4 frames", [](FontControl& c) { return c.SetImage(101, L"PNG", 4); }, 1,
         CSize(width / 4, height), 4},
        {"0 frames", [](FontControl& c) { return c.SetImage(101, L"PNG", 0); }, 0, CSize(), 4},
        {"-1 frames", [](FontControl& c) { return c.SetImage(101, L"PNG", -1); }, 0, CSize(), 4},
        {"a missing resource", [](FontControl& c) { return c.SetImage(999, L"PNG", 2); }, 0,
         CSize(), 4},
        {"a file, 0 frames", [](FontControl& c) { return c.SetImage(L"missing.png", 0); }, 0,
         CSize(), 4},
        {"a missing file", [](FontControl& c) { return c.SetImage(L"missing.png", 2); }, 0, CSize(),
         4},
        {"a null path", [](FontControl& c) { return c.SetImage(nullptr, 2); }, 0, CSize(), 4},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        RecordingParent parent;
        // The control reports to its own recording parent while belonging to the manager, so the
        // updates of each row can be counted apart.
        auto* control = new FontControl(&parent, 1, CRect(0, 0, 50, 50));
        host.manager.AddControl(control);
        EXPECT_EQ(test.set(*control), test.result);
        EXPECT_EQ(control->GetImageSize(), test.size);
        EXPECT_EQ(control->m_image_count, test.count);
        EXPECT_EQ(control->m_image != nullptr, test.result == 1);
        // A successful SetImage sends exactly one update to the parent; a failure sends none.
        EXPECT_EQ(parent.updates.size(), static_cast<std::size_t>(test.result));
        // The image path stays empty here, for the resource case and for every failed file load.
        EXPECT_EQ(Text(control->GetImagePath()), "");
        host.manager.ClearAllControls();
    }
    FontControl loose(nullptr, 2, CRect());
    // A control outside any manager cannot take an image from the cache.
    EXPECT_EQ(loose.SetImage(101, L"PNG", 4), 0);
    Veneer::Manager::SetInstance(savedInstance);
}

// ---------------------------------------------------------------------------
// No GDI object lost

TEST(VeneerControlGdi, TheGaugeSeesObjectsThatStayAlive) {
    // The gauge has to notice GDI objects that are still alive; if it did not, the leak test below
    // would pass no matter what.
    const long before = support::GdiHighWater();
    std::vector<Veneer::UniqueDC> held;
    // The DCs stay in the vector until the test ends, when UniqueDC releases them.
    for (int i = 0; i < 500; ++i)
        held.emplace_back(CreateCompatibleDC(nullptr));
    // 450 of the 500 DCs must show up, leaving room for noise in the high-water mark.
    EXPECT_GE(support::GdiHighWater() - before, 450);
}

TEST(VeneerControlGdi, BuildingDrawingAndDestroyingControlsLosesNoGdiObject) {
    support::DibSurface canvas(120, 120);
    ASSERT_TRUE(canvas.Ready());
    // One cycle builds a tree with an area, a nested child and a text control, draws it, and goes
    // through every path that replaces a GDI object.
    const auto cycle = [&canvas](int i) {
        auto root =
            std::make_unique<RecordingControl>(nullptr, 1, CRect(0, 0, 100, 100), RGB(9, 9, 9));
        root->AddChild(2, CRect(0, 0, 50, 50), RGB(1, 1, 1), true);
        root->AddChild(3, CRect(10, 10, 60, 60), RGB(2, 2, 2))
            ->AddChild(4, CRect(20, 20, 30, 30), RGB(3, 3, 3));
        FontControl* text =
            root->Adopt(std::make_unique<FontControl>(root.get(), 5, CRect(0, 0, 80, 20)));
        root->Draw(canvas.Dc(), CRect(0, 0, 120, 120));
        // The width alternates between 30 and 31, and the next call asks for 32, so the memory DC
        // is rebuilt in every cycle.
        text->UpdateMemDC(canvas.Dc(), 30 + i % 2, 20);
        text->UpdateMemDC(canvas.Dc(), 32, 20);
        // Two animation DCs per cycle: the second replaces the first.
        text->UpdateAnimateDC(canvas.Dc(), 10, 10);
        text->UpdateAnimateDC(canvas.Dc(), 12, 10);
        text->GetGDIFont();
        // A new title rebuilds the font, so the second GetGDIFont replaces the first handle.
        text->SetTitle(L"again");
        text->GetGDIFont();
        // The colour changes with i, so a new brush is made in every cycle.
        text->SetTextColor(Gdiplus::Color(0xFF000000 | static_cast<Gdiplus::ARGB>(i)));
    };
    // The first cycle runs before measuring, so objects the system creates once on first use are
    // not counted.
    cycle(0); // first use of the system's own objects
    const long before = support::GdiHighWater();
    for (int i = 0; i < 2000; ++i)
        cycle(i);
    // Losing even one object per cycle would add about 2000; staying under 50 means the cycles
    // keep no GDI object alive.
    EXPECT_LT(support::GdiHighWater() - before, 50);
}

} // namespace
