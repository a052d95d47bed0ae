#pragma once

#include <veneer/Handles.h>

#include <windows.h>

namespace support {

// A window object whose native window ends with it, also when a failed assertion
// leaves the test early, so that no window outlives its test. The window is gone
// before the object is: its last messages still reach a whole object.
template <class Window> class ScopedWindow : public Window {
public:
    using Window::Window;
    ScopedWindow() = default;
    ScopedWindow(const ScopedWindow&) = delete;
    ScopedWindow& operator=(const ScopedWindow&) = delete;
    ~ScopedWindow() override { this->DestroyWindow(); }
};

// A window made without an object, destroyed when let go.
using UniqueWindow = Veneer::UniqueResource<HWND, DestroyWindow>;

} // namespace support
