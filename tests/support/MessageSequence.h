#pragma once

#include <veneer/Handles.h>

#include <gtest/gtest.h>

#include <windows.h>

#include <cstdio>
#include <span>
#include <string>
#include <utility>
#include <vector>

// Message sequences as conformance tables: a test lists the messages it expects
// a window to get, in order, and one call compares them with what was recorded.
namespace support {

enum class Delivery {
    Unknown, // the recorder cannot tell (a window procedure sees both kinds alike)
    Sent,
    Posted,
};

struct RecordedMessage {
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    Delivery delivery = Delivery::Unknown;
};

// Which parts of an expected entry must match; the message itself always must.
enum MessageCheck : unsigned {
    kMessageOnly = 0,
    kWParam = 1u << 0,
    kLParam = 1u << 1,
    kSent = 1u << 2,
    kPosted = 1u << 3,
    // May be missing: the systems that run these tests differ here.
    kOptional = 1u << 4,
};

struct ExpectedMessage {
    UINT message;
    unsigned checks = kMessageOnly;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
};

inline std::string MessageName(UINT message) {
    static constexpr std::pair<UINT, const char*> kNames[] = {
        {WM_CREATE, "WM_CREATE"},
        {WM_DESTROY, "WM_DESTROY"},
        {WM_MOVE, "WM_MOVE"},
        {WM_SIZE, "WM_SIZE"},
        {WM_ACTIVATE, "WM_ACTIVATE"},
        {WM_SETFOCUS, "WM_SETFOCUS"},
        {WM_KILLFOCUS, "WM_KILLFOCUS"},
        {WM_ENABLE, "WM_ENABLE"},
        {WM_SETTEXT, "WM_SETTEXT"},
        {WM_GETTEXT, "WM_GETTEXT"},
        {WM_GETTEXTLENGTH, "WM_GETTEXTLENGTH"},
        {WM_PAINT, "WM_PAINT"},
        {WM_CLOSE, "WM_CLOSE"},
        {WM_QUIT, "WM_QUIT"},
        {WM_ERASEBKGND, "WM_ERASEBKGND"},
        {WM_SHOWWINDOW, "WM_SHOWWINDOW"},
        {WM_ACTIVATEAPP, "WM_ACTIVATEAPP"},
        {WM_SETCURSOR, "WM_SETCURSOR"},
        {WM_GETMINMAXINFO, "WM_GETMINMAXINFO"},
        {WM_WINDOWPOSCHANGING, "WM_WINDOWPOSCHANGING"},
        {WM_WINDOWPOSCHANGED, "WM_WINDOWPOSCHANGED"},
        {WM_GETICON, "WM_GETICON"},
        {WM_SETICON, "WM_SETICON"},
        {WM_NCCREATE, "WM_NCCREATE"},
        {WM_NCDESTROY, "WM_NCDESTROY"},
        {WM_NCCALCSIZE, "WM_NCCALCSIZE"},
        {WM_NCHITTEST, "WM_NCHITTEST"},
        {WM_NCPAINT, "WM_NCPAINT"},
        {WM_NCACTIVATE, "WM_NCACTIVATE"},
        {WM_KEYDOWN, "WM_KEYDOWN"},
        {WM_KEYUP, "WM_KEYUP"},
        {WM_CHAR, "WM_CHAR"},
        {WM_SYSKEYDOWN, "WM_SYSKEYDOWN"},
        {WM_SYSKEYUP, "WM_SYSKEYUP"},
        {WM_COMMAND, "WM_COMMAND"},
        {WM_SYSCOMMAND, "WM_SYSCOMMAND"},
        {WM_TIMER, "WM_TIMER"},
        {WM_MOUSEMOVE, "WM_MOUSEMOVE"},
        {WM_LBUTTONDOWN, "WM_LBUTTONDOWN"},
        {WM_LBUTTONUP, "WM_LBUTTONUP"},
        {WM_RBUTTONDOWN, "WM_RBUTTONDOWN"},
        {WM_RBUTTONUP, "WM_RBUTTONUP"},
        {WM_CAPTURECHANGED, "WM_CAPTURECHANGED"},
        {WM_IME_SETCONTEXT, "WM_IME_SETCONTEXT"},
        {WM_IME_NOTIFY, "WM_IME_NOTIFY"},
        {WM_MOUSELEAVE, "WM_MOUSELEAVE"},
    };
    for (const auto& [id, name] : kNames) {
        if (id == message)
            return name;
    }
    char text[32];
    if (message >= WM_APP)
        std::snprintf(text, sizeof(text), "WM_APP+%u", message - WM_APP);
    else if (message >= WM_USER)
        std::snprintf(text, sizeof(text), "WM_USER+%u", message - WM_USER);
    else
        std::snprintf(text, sizeof(text), "0x%04X", message);
    return text;
}

namespace detail {

inline std::string Hex(unsigned long long value) {
    char text[24];
    std::snprintf(text, sizeof(text), "0x%llX", value);
    return text;
}

inline std::string Describe(const RecordedMessage& m) {
    std::string text = MessageName(m.message) + "(" + Hex(m.wParam) + ", " +
                       Hex(static_cast<unsigned long long>(m.lParam)) + ")";
    if (m.delivery == Delivery::Sent)
        text += " sent";
    else if (m.delivery == Delivery::Posted)
        text += " posted";
    return text;
}

inline std::string Describe(const ExpectedMessage& e) {
    std::string text = MessageName(e.message);
    if (e.checks & (kWParam | kLParam)) {
        text += "(";
        text += (e.checks & kWParam) ? Hex(e.wParam) : std::string("*");
        text += ", ";
        text += (e.checks & kLParam) ? Hex(static_cast<unsigned long long>(e.lParam))
                                     : std::string("*");
        text += ")";
    }
    if (e.checks & kSent)
        text += " sent";
    if (e.checks & kPosted)
        text += " posted";
    if (e.checks & kOptional)
        text += " (optional)";
    return text;
}

// Empty when the recorded message fits the entry; otherwise what differs.
inline std::string Difference(const ExpectedMessage& e, const RecordedMessage& m) {
    if (m.message != e.message)
        return "a different message";
    if ((e.checks & kWParam) && m.wParam != e.wParam)
        return "wParam differs";
    if ((e.checks & kLParam) && m.lParam != e.lParam)
        return "lParam differs";
    if ((e.checks & (kSent | kPosted)) && m.delivery == Delivery::Unknown)
        return "this recorder cannot tell sent from posted";
    if ((e.checks & kSent) && m.delivery != Delivery::Sent)
        return "not sent";
    if ((e.checks & kPosted) && m.delivery != Delivery::Posted)
        return "not posted";
    return {};
}

} // namespace detail

// The whole recorded sequence must be the expected one: same messages in the same
// order, nothing missing but optional entries and nothing extra. A failure names
// the first difference and lists what was recorded.
inline testing::AssertionResult MatchesSequence(std::span<const RecordedMessage> recorded,
                                                std::span<const ExpectedMessage> expected) {
    std::size_t at = 0;
    std::string difference;
    for (const ExpectedMessage& entry : expected) {
        if (at < recorded.size()) {
            const std::string why = detail::Difference(entry, recorded[at]);
            if (why.empty()) {
                ++at;
                continue;
            }
            if (!(entry.checks & kOptional)) {
                difference = "message " + std::to_string(at) + ": expected " +
                             detail::Describe(entry) + ", got " + detail::Describe(recorded[at]) +
                             " (" + why + ")";
                break;
            }
        } else if (!(entry.checks & kOptional)) {
            difference = "message " + std::to_string(at) + ": expected " + detail::Describe(entry) +
                         ", but the sequence ended";
            break;
        }
    }
    if (difference.empty() && at < recorded.size())
        difference = "message " + std::to_string(at) + ": " + detail::Describe(recorded[at]) +
                     " after the last expected one";
    if (difference.empty())
        return testing::AssertionSuccess();
    std::string list;
    for (std::size_t i = 0; i < recorded.size(); ++i)
        list += "\n  " + std::to_string(i) + ": " + detail::Describe(recorded[i]);
    return testing::AssertionFailure() << difference << "\nrecorded:" << list;
}

// Every message that reaches a window procedure of this thread while it lives, for
// seeing what the system says to a window besides what its object hears: sent ones
// through a WH_CALLWNDPROC hook, posted ones as they are taken off the queue.
// One log per thread at a time.
class ThreadMessageLog {
public:
    ThreadMessageLog()
        : m_sent(SetWindowsHookExW(WH_CALLWNDPROC, OnSent, nullptr, GetCurrentThreadId())),
          m_posted(SetWindowsHookExW(WH_GETMESSAGE, OnPosted, nullptr, GetCurrentThreadId())) {
        s_active = this;
    }
    ThreadMessageLog(const ThreadMessageLog&) = delete;
    ThreadMessageLog& operator=(const ThreadMessageLog&) = delete;
    ~ThreadMessageLog() { Stop(); }

    bool Hooked() const { return m_sent && m_posted; }
    // Ends recording; what was recorded stays.
    void Stop() {
        m_sent.Reset();
        m_posted.Reset();
        if (s_active == this)
            s_active = nullptr;
    }
    std::vector<RecordedMessage> For(HWND window) const {
        std::vector<RecordedMessage> messages;
        for (const auto& [target, message] : m_messages) {
            if (target == window)
                messages.push_back(message);
        }
        return messages;
    }

private:
    using Hook = Veneer::UniqueResource<HHOOK, UnhookWindowsHookEx>;

    static LRESULT CALLBACK OnSent(int code, WPARAM wParam, LPARAM lParam) {
        const auto* sent = reinterpret_cast<const CWPSTRUCT*>(lParam);
        if (code == HC_ACTION && s_active)
            s_active->m_messages.push_back(
                {sent->hwnd, {sent->message, sent->wParam, sent->lParam, Delivery::Sent}});
        return CallNextHookEx(nullptr, code, wParam, lParam);
    }
    static LRESULT CALLBACK OnPosted(int code, WPARAM wParam, LPARAM lParam) {
        const auto* posted = reinterpret_cast<const MSG*>(lParam);
        if (code == HC_ACTION && wParam == PM_REMOVE && s_active)
            s_active->m_messages.push_back(
                {posted->hwnd,
                 {posted->message, posted->wParam, posted->lParam, Delivery::Posted}});
        return CallNextHookEx(nullptr, code, wParam, lParam);
    }

    static inline thread_local ThreadMessageLog* s_active = nullptr;
    std::vector<std::pair<HWND, RecordedMessage>> m_messages;
    Hook m_sent;
    Hook m_posted;
};

} // namespace support
