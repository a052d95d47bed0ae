#pragma once

#include <veneer/CRect.h>
#include <veneer/Handles.h>
#include <veneer/MControl.h>
#include <veneer/MObject.h>
#include "support/VeneerPrinters.h"

#include <windows.h>

#include <algorithm>
#include <cstddef>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace support {

// One hook call as a control saw it. Mouse hooks: flags and the point they got;
// scroll: flags = direction; keys: flags = virtual key, point = (repeat,
// modifiers); focus and timer: flags = the argument; drawing: point = the paint
// rectangle's top-left corner.
struct ControlCall {
    std::string name;
    UINT flags = 0;
    Veneer::CPoint point;

    bool operator==(const ControlCall&) const = default;
};

inline void PrintTo(const ControlCall& call, std::ostream* out) {
    *out << call.name << '(' << call.flags << ", ";
    Veneer::PrintTo(call.point, out);
    *out << ')';
}

// A call in the order several controls saw them, tagged with the control's id.
struct JournalEntry {
    UINT id = 0;
    ControlCall call;

    bool operator==(const JournalEntry&) const = default;
};

inline void PrintTo(const JournalEntry& entry, std::ostream* out) {
    *out << '#' << entry.id << ' ';
    PrintTo(entry.call, out);
}

// A drawn control that fills its rectangle with one colour and records every
// hook call. Each hook answers what `answers` holds for its name ("LButtonDown",
// "MouseMove", "KeyDown", "CheckMouseResponse", ...) and otherwise behaves as
// the base class. The routing flags of the base are public here so that a test
// can set up the case it needs.
class RecordingControl : public Veneer::MControl {
public:
    RecordingControl(Veneer::MObject* parent, UINT id, Veneer::CRect rect, COLORREF colour = 0,
                     int visible = 1, int enabled = 1, int rresponse = 1)
        : MControl(parent, id, rect, visible, enabled, rresponse), colour(colour) {}
    ~RecordingControl() override {
        if (onDestroy)
            onDestroy(m_id);
    }

    using MControl::m_anim_dc;
    using MControl::m_controls;
    using MControl::m_cursor;
    using MControl::m_dbl_clk;
    using MControl::m_focused;
    using MControl::m_hotkey;
    using MControl::m_hotkey_mods;
    using MControl::m_hover;
    using MControl::m_mem_dc;
    using MControl::m_mouse_out;
    using MControl::m_notify_dblclk;
    using MControl::m_notify_key;
    using MControl::m_pressed;
    using MControl::m_run_timer;
    using MControl::m_track_leave;
    using MControl::PositionItem2Value;

    // Takes ownership of a child made with this control as its parent and puts
    // it on top of the sub-controls (or of the areas); it shares the manager.
    template <class Child> Child* Adopt(std::unique_ptr<Child> child, bool area = false) {
        Child* raw = child.release();
        if (m_manager)
            raw->SetManager(m_manager);
        (area ? m_areas : m_controls).push_back(raw);
        return raw;
    }
    RecordingControl* AddChild(UINT id, Veneer::CRect rect, COLORREF colour = 0,
                               bool area = false) {
        auto child = std::make_unique<RecordingControl>(this, id, rect, colour);
        child->journal = journal;
        child->onDestroy = onDestroy;
        return Adopt(std::move(child), area);
    }

    void DrawControl(HDC& dc, Veneer::CRect paint) override {
        Record("DrawControl", 0, {paint.left, paint.top});
        const Veneer::UniqueBrush brush(CreateSolidBrush(colour));
        FillRect(dc, &m_rect, brush.Get());
    }
    int OnMousePointChange(Veneer::CPoint& point) override {
        point.x += shift.x;
        point.y += shift.y;
        return shift.x != 0 || shift.y != 0;
    }
    int OnCheckMouseResponse(UINT flags, Veneer::CPoint point) override {
        return Answer("CheckMouseResponse", MControl::OnCheckMouseResponse(flags, point));
    }
    int SetControlFocus(int focus) override {
        Record("SetControlFocus", static_cast<UINT>(focus), {});
        m_focused = focus;
        return MControl::SetControlFocus(focus);
    }
    void SetUpdate(int value, unsigned long color) override {
        Record("SetUpdate", static_cast<UINT>(value), {});
        MControl::SetUpdate(value, color);
    }
    LRESULT OnWindowMessage(UINT message, WPARAM wParam, LPARAM lParam) override {
        Record("WindowMessage", message, {});
        return Answer("WindowMessage", MControl::OnWindowMessage(message, wParam, lParam));
    }
    int OnControlTimer() override { return Hook("Timer", 0, {}); }
    int OnControlMouseMove(UINT flags, Veneer::CPoint point) override {
        return Hook("MouseMove", flags, point);
    }
    int OnControlSetCursor(UINT flags, Veneer::CPoint point) override {
        return Answer("SetCursor", MControl::OnControlSetCursor(flags, point));
    }
    int OnControlLButtonDown(UINT flags, Veneer::CPoint point) override {
        return Hook("LButtonDown", flags, point);
    }
    int OnControlLButtonUp(UINT flags, Veneer::CPoint point) override {
        return Hook("LButtonUp", flags, point);
    }
    int OnControlLButtonDblClk(UINT flags, Veneer::CPoint point) override {
        return Hook("LButtonDblClk", flags, point);
    }
    int OnControlScroll(int, UINT direction, Veneer::CPoint point) override {
        return Hook("Scroll", direction, point);
    }
    int OnControlRButtonDown(UINT flags, Veneer::CPoint point) override {
        return Hook("RButtonDown", flags, point);
    }
    int OnControlRButtonUp(UINT flags, Veneer::CPoint point) override {
        return Hook("RButtonUp", flags, point);
    }
    int OnControlRButtonDblClk(UINT flags, Veneer::CPoint point) override {
        return Hook("RButtonDblClk", flags, point);
    }
    int OnControlKeyDown(UINT vk, UINT repeat, UINT mods) override {
        Record("KeyDown", vk, {static_cast<LONG>(repeat), static_cast<LONG>(mods)});
        return Answer("KeyDown", MControl::OnControlKeyDown(vk, repeat, mods));
    }

    std::size_t Count(const std::string& name) const {
        return static_cast<std::size_t>(std::count_if(
            calls.begin(), calls.end(), [&](const ControlCall& c) { return c.name == name; }));
    }
    // The calls of one hook, in order.
    std::vector<ControlCall> Calls(const std::string& name) const {
        std::vector<ControlCall> found;
        std::copy_if(calls.begin(), calls.end(), std::back_inserter(found),
                     [&](const ControlCall& c) { return c.name == name; });
        return found;
    }

    COLORREF colour;
    // Moves every incoming mouse point by this much (a scrolled container).
    Veneer::CPoint shift;
    std::map<std::string, int> answers;
    std::vector<ControlCall> calls;
    // Shared by several controls (AddChild passes it on); not owned.
    std::vector<JournalEntry>* journal = nullptr;
    std::function<void(UINT id)> onDestroy;

private:
    void Record(const std::string& name, UINT flags, Veneer::CPoint point) {
        calls.push_back({name, flags, point});
        if (journal)
            journal->push_back({m_id, {name, flags, point}});
    }
    int Answer(const std::string& name, int otherwise) const {
        const auto found = answers.find(name);
        return found != answers.end() ? found->second : otherwise;
    }
    int Hook(const std::string& name, UINT flags, Veneer::CPoint point) {
        Record(name, flags, point);
        return Answer(name, 0);
    }
};

// What a parent heard from its controls.
struct ControlUpdate {
    Veneer::CRect rect;
    int redraw = 0;
    Veneer::MControl* control = nullptr;

    bool operator==(const ControlUpdate&) const = default;
};

struct BaseMessage {
    UINT id = 0;
    UINT code = 0;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
    // Code 3 carries the address of the click point: its value at the call is
    // kept here and compared instead of the address.
    Veneer::CPoint point;

    bool operator==(const BaseMessage& other) const {
        return id == other.id && code == other.code && wParam == other.wParam &&
               point == other.point && (code == 3 || lParam == other.lParam);
    }
};

inline void PrintTo(const ControlUpdate& update, std::ostream* out) {
    Veneer::PrintTo(update.rect, out);
    *out << " redraw " << update.redraw << " from " << update.control;
}

inline void PrintTo(const BaseMessage& message, std::ostream* out) {
    *out << '#' << message.id << " code " << message.code << " (" << message.wParam << ", "
         << message.lParam << ") ";
    Veneer::PrintTo(message.point, out);
}

// A parent that records both notifications and answers OnBaseMessage with
// `messageAnswer`.
class RecordingParent : public Veneer::MObject {
public:
    LRESULT OnControlUpdate(Veneer::CRect area, int erase, Veneer::MControl* control) override {
        updates.push_back({area, erase, control});
        return 0;
    }
    LRESULT OnBaseMessage(UINT id, UINT code, WPARAM wParam, LPARAM lParam) override {
        BaseMessage message{id, code, wParam, lParam, {}};
        if (code == 3 && lParam != 0)
            message.point = *reinterpret_cast<const Veneer::CPoint*>(lParam);
        messages.push_back(message);
        return messageAnswer;
    }

    std::vector<ControlUpdate> updates;
    std::vector<BaseMessage> messages;
    LRESULT messageAnswer = 0;
};

} // namespace support
