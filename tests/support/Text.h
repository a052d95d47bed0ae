/*
 * Converts between UTF-16 and UTF-8 for the tests, each way asking the Windows converter first for
 * the output length and then filling a buffer of exactly that size.
 */
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

namespace support {

inline std::string Utf8(std::wstring_view text) {
    if (text.empty())
        return {};
    // An explicit length rather than -1 keeps a terminating null out of the result.
    const int length = static_cast<int>(text.size());
    const int size =
        WideCharToMultiByte(CP_UTF8, 0, text.data(), length, nullptr, 0, nullptr, nullptr);
    std::string utf8(size, '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), length, utf8.data(), size, nullptr, nullptr);
    return utf8;
}

inline std::wstring Wide(std::string_view utf8) {
    if (utf8.empty())
        return {};
    const int length = static_cast<int>(utf8.size());
    const int size = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), length, nullptr, 0);
    std::wstring text(size, L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), length, text.data(), size);
    return text;
}

} // namespace support
