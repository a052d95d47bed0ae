#pragma once

// Owning types for the system's handles, shared by the library, the program
// and its tools. Each one releases what it holds exactly once, at scope end or
// when given something else; all are move-only and as small as the handle.
// Header-only: nothing here crosses the library's boundary.

#include <windows.h>
#include <oleauto.h>

#include <utility>

namespace Veneer {

// Null is the only "none" of most handle kinds.
struct NullIsNone {
    template <class T> static bool IsValid(T value) noexcept { return value != T{}; }
};

// Kernel calls report failure as null or as INVALID_HANDLE_VALUE, depending on the call.
struct NullOrInvalidIsNone {
    static bool IsValid(HANDLE value) noexcept {
        return value != nullptr && value != INVALID_HANDLE_VALUE;
    }
};

// Holds one resource of type T and releases it with Close.
template <class T, auto Close, class Validity = NullIsNone> class UniqueResource {
public:
    UniqueResource() noexcept = default;
    explicit UniqueResource(T value) noexcept : m_value(Validity::IsValid(value) ? value : T{}) {}
    UniqueResource(UniqueResource&& other) noexcept : m_value(other.Release()) {}
    UniqueResource& operator=(UniqueResource&& other) noexcept {
        Reset(other.Release());
        return *this;
    }
    UniqueResource(const UniqueResource&) = delete;
    UniqueResource& operator=(const UniqueResource&) = delete;
    ~UniqueResource() { Reset(); }

    T Get() const noexcept { return m_value; }
    explicit operator bool() const noexcept { return Validity::IsValid(m_value); }

    // Gives up ownership without releasing.
    T Release() noexcept { return std::exchange(m_value, T{}); }
    // Releases what is held and takes the new value; a self-reset keeps it.
    void Reset(T value = T{}) noexcept {
        const T old = std::exchange(m_value, Validity::IsValid(value) ? value : T{});
        if (old != m_value && Validity::IsValid(old))
            Close(old);
    }
    // For calls that hand a new resource back through a pointer.
    T* Out() noexcept {
        Reset();
        return &m_value;
    }

private:
    T m_value{};
};

using UniqueHandle = UniqueResource<HANDLE, CloseHandle, NullOrInvalidIsNone>;
using UniqueRegKey = UniqueResource<HKEY, RegCloseKey>;
using UniqueView = UniqueResource<void*, UnmapViewOfFile>;
using UniqueIcon = UniqueResource<HICON, DestroyIcon>;
using UniqueBstr = UniqueResource<BSTR, SysFreeString>;
// Memory the system allocated with LocalAlloc for the caller.
template <class T> using UniqueLocalMemory = UniqueResource<T*, LocalFree>;

template <class T> using UniqueGdiObject = UniqueResource<T, DeleteObject>;
using UniqueBitmap = UniqueGdiObject<HBITMAP>;
using UniqueFont = UniqueGdiObject<HFONT>;
using UniqueBrush = UniqueGdiObject<HBRUSH>;
using UniquePen = UniqueGdiObject<HPEN>;
using UniqueRegion = UniqueGdiObject<HRGN>;
// A font added for this process from memory (AddFontMemResourceEx).
using UniqueFontResource = UniqueResource<HANDLE, RemoveFontMemResourceEx>;
// A DC of our own making (CreateCompatibleDC, CreateDC).
using UniqueDC = UniqueResource<HDC, DeleteDC>;

// A window's DC from GetDC, released to that window.
class WindowDC {
public:
    explicit WindowDC(HWND window) noexcept : m_window(window), m_dc(GetDC(window)) {}
    WindowDC(const WindowDC&) = delete;
    WindowDC& operator=(const WindowDC&) = delete;
    ~WindowDC() {
        if (m_dc)
            ReleaseDC(m_window, m_dc);
    }

    HDC Get() const noexcept { return m_dc; }
    explicit operator bool() const noexcept { return m_dc != nullptr; }

private:
    HWND m_window;
    HDC m_dc;
};

// The DC of a WM_PAINT, from BeginPaint to EndPaint.
class PaintDC {
public:
    explicit PaintDC(HWND window) noexcept : m_window(window), m_dc(BeginPaint(window, &m_paint)) {}
    PaintDC(const PaintDC&) = delete;
    PaintDC& operator=(const PaintDC&) = delete;
    ~PaintDC() { EndPaint(m_window, &m_paint); }

    HDC Get() const noexcept { return m_dc; }

private:
    HWND m_window;
    PAINTSTRUCT m_paint{};
    HDC m_dc;
};

// A DC's state saved at construction and restored at scope end.
class SavedDCState {
public:
    explicit SavedDCState(HDC dc) noexcept : m_dc(dc), m_state(SaveDC(dc)) {}
    SavedDCState(const SavedDCState&) = delete;
    SavedDCState& operator=(const SavedDCState&) = delete;
    ~SavedDCState() {
        if (m_state)
            RestoreDC(m_dc, m_state);
    }

private:
    HDC m_dc;
    int m_state;
};

// An object selected into a DC, with the DC's previous object put back at scope end.
class SelectedObject {
public:
    SelectedObject(HDC dc, HGDIOBJ object) noexcept
        : m_dc(dc), m_previous(dc && object ? SelectObject(dc, object) : nullptr) {}
    SelectedObject(const SelectedObject&) = delete;
    SelectedObject& operator=(const SelectedObject&) = delete;
    ~SelectedObject() {
        if (m_previous && m_previous != HGDI_ERROR)
            SelectObject(m_dc, m_previous);
    }

private:
    HDC m_dc;
    HGDIOBJ m_previous;
};

// A critical section that lives exactly as long as its owner.
class CriticalSection {
public:
    CriticalSection() noexcept { InitializeCriticalSection(&m_section); }
    CriticalSection(const CriticalSection&) = delete;
    CriticalSection& operator=(const CriticalSection&) = delete;
    ~CriticalSection() { DeleteCriticalSection(&m_section); }

    void Enter() noexcept { EnterCriticalSection(&m_section); }
    void Leave() noexcept { LeaveCriticalSection(&m_section); }

private:
    CRITICAL_SECTION m_section;
};

// Holds a critical section for one scope.
class ScopedLock {
public:
    explicit ScopedLock(CriticalSection& section) noexcept : m_section(section) {
        m_section.Enter();
    }
    ScopedLock(const ScopedLock&) = delete;
    ScopedLock& operator=(const ScopedLock&) = delete;
    ~ScopedLock() { m_section.Leave(); }

private:
    CriticalSection& m_section;
};

// Holds one reference to a COM interface.
template <class T> class ComPtr {
public:
    ComPtr() noexcept = default;
    ComPtr(ComPtr&& other) noexcept : m_pointer(std::exchange(other.m_pointer, nullptr)) {}
    ComPtr& operator=(ComPtr&& other) noexcept {
        if (this != &other) {
            Reset();
            m_pointer = std::exchange(other.m_pointer, nullptr);
        }
        return *this;
    }
    ComPtr(const ComPtr&) = delete;
    ComPtr& operator=(const ComPtr&) = delete;
    ~ComPtr() { Reset(); }

    T* Get() const noexcept { return m_pointer; }
    T* operator->() const noexcept { return m_pointer; }
    explicit operator bool() const noexcept { return m_pointer != nullptr; }

    void Reset() noexcept {
        if (T* old = std::exchange(m_pointer, nullptr))
            old->Release();
    }
    // For calls that hand back a new reference.
    T** Out() noexcept {
        Reset();
        return &m_pointer;
    }
    void** VoidOut() noexcept { return reinterpret_cast<void**>(Out()); }

private:
    T* m_pointer = nullptr;
};

} // namespace Veneer
