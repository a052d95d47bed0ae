#pragma once

// What the program makes of the update server's version files: which texts are versions at
// all, and whether one is newer than what runs or what the display reports.

#include <cstddef>
#include <string_view>

// The result message of a version check: wParam the kind, lParam 1 when newer.
inline constexpr unsigned kUpdateCheckResultMessage = 0x69C;
inline constexpr int kSoftwareKind = 1;
inline constexpr int kFirmwareKind = 2;

// A version file holds 1 to 10 characters; anything longer or empty is no answer.
inline constexpr std::size_t kMaxVersionTextLength = 10;

// Software: ASCII decimal numbers separated by single dots ("1.0.0.4"). The text becomes part
// of archive and program names, so nothing else (no line end, no letter, no separator) passes.
bool IsSoftwareVersionText(std::wstring_view text);
// Firmware: ASCII decimal digits only ("106").
bool IsFirmwareVersionText(std::wstring_view text);

// Compares two dot-separated versions part by part, each part read as its leading ASCII digits
// (none reads as 0, values saturate): -1 the local one is newer, 0 equal, 1 the remote one is
// newer, 2 they have different numbers of parts (which callers count as newer).
int CompareVersions(std::wstring_view local, std::wstring_view remote);

// Whether the server's firmware text names a newer firmware than the display reports. The
// text's digits stand for the hexadecimal digits of the 16-bit version ("106" is 0x0106); a
// display that did not answer (negative version) is never older.
bool IsNewerFirmware(int displayVersion, std::wstring_view serverText);
