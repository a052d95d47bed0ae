#pragma once

// Diagnostic lines on standard error, for the program and for the stand-in sensor
// server. Header-only: the stand-in sees this header alone of the application.

#include <windows.h>

#include <algorithm>
#include <cstddef>
#include <functional>
#include <memory>
#include <new>
#include <string_view>

// Where a piece of the program sends its diagnostic lines (without the line end);
// tests collect them here instead of on the process's handle.
using DiagnosticSink = std::function<void(std::string_view line)>;

// Writes the text and a line end to the standard error handle in one WriteFile, so
// that a line never mixes with another writer's. Straight to the handle: a GUI
// program's C runtime may not have set up stderr. Without a handle, or without the
// memory for the line, the line is lost, as the program has no other place for it.
inline void WriteDiagnosticLine(std::string_view text) noexcept {
    const HANDLE stream = GetStdHandle(STD_ERROR_HANDLE);
    if (!stream || stream == INVALID_HANDLE_VALUE || text.size() >= MAXDWORD)
        return;
    const std::size_t size = text.size() + 1;
    const std::unique_ptr<char[]> line(new (std::nothrow) char[size]);
    if (!line)
        return;
    std::copy(text.begin(), text.end(), line.get());
    line[text.size()] = '\n';
    DWORD written = 0;
    WriteFile(stream, line.get(), static_cast<DWORD>(size), &written, nullptr);
}
