#pragma once

#include <veneer/MWindow.h>
#include "support/MessageSequence.h"

#include <windows.h>

#include <algorithm>
#include <cstddef>
#include <functional>
#include <optional>
#include <vector>

namespace support {

// Records every message that reaches its object; a test may answer messages
// itself through the handler (an empty answer passes the message on).
class RecordingWindow : public Veneer::MWindow {
public:
    using Handler = std::function<std::optional<LRESULT>(RecordingWindow&, UINT, WPARAM, LPARAM)>;

    LRESULT OnWindowMessage(UINT message, WPARAM wParam, LPARAM lParam) override {
        messages.push_back({message, wParam, lParam});
        if (handler) {
            if (const std::optional<LRESULT> answer = handler(*this, message, wParam, lParam))
                return *answer;
        }
        return MWindow::OnWindowMessage(message, wParam, lParam);
    }
    BOOL OnInitDialog() override {
        initCalls.push_back(GetSafeHwnd());
        messagesBeforeInit = messages.size();
        return TRUE;
    }
    void OnDestroyMessage(HWND window) override {
        destroyed.push_back(window);
        handleAtDestroy = GetSafeHwnd();
        userDataAtDestroy = GetWindowLongPtrW(window, GWLP_USERDATA);
    }

    std::size_t Count(UINT message) const {
        return static_cast<std::size_t>(
            std::count_if(messages.begin(), messages.end(),
                          [message](const RecordedMessage& m) { return m.message == message; }));
    }
    bool Saw(UINT message) const { return Count(message) > 0; }
    // Lets a test put the object into states it cannot otherwise reach.
    void SetHandle(HWND window) { m_hwnd = window; }

    Handler handler;
    std::vector<RecordedMessage> messages;
    std::vector<HWND> initCalls;
    std::size_t messagesBeforeInit = 0;
    std::vector<HWND> destroyed;
    HWND handleAtDestroy = nullptr;
    LONG_PTR userDataAtDestroy = -1;
};

} // namespace support
