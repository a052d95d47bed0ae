/*
 * Validates and compares the version texts from the update server. Software versions are split at
 * dots and compared part by part as decimal numbers. Firmware text is a single run of digits read
 * as hexadecimal. Both use LeadingNumber, which caps values at 4294967295.
 */
#include "update/VersionCheck.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <vector>

namespace {

bool IsAsciiDigit(wchar_t c) {
    return c >= L'0' && c <= L'9';
}

// The leading ASCII digits of a part in the given base, saturating instead of overflowing.
std::uint64_t LeadingNumber(std::wstring_view part, unsigned base) {
    constexpr std::uint64_t kMax = std::numeric_limits<std::uint32_t>::max();
    std::uint64_t value = 0;
    for (const wchar_t c : part) {
        if (!IsAsciiDigit(c))
            break;
        // The cap keeps value * base within 64 bits (4294967295 * 16 + 9 fits), so "99999999999"
        // reads as 4294967295.
        value = std::min(kMax, value * base + static_cast<unsigned>(c - L'0'));
    }
    return value;
}

std::vector<std::wstring_view> SplitAtDots(std::wstring_view text) {
    std::vector<std::wstring_view> parts;
    for (;;) {
        const std::size_t dot = text.find(L'.');
        // A text without dots is one part; "" gives one empty part and "1..2" an empty middle one.
        parts.push_back(text.substr(0, dot));
        if (dot == std::wstring_view::npos)
            return parts;
        text.remove_prefix(dot + 1);
    }
}

bool FitsAVersionFile(std::wstring_view text) {
    return !text.empty() && text.size() <= kMaxVersionTextLength;
}

} // namespace

bool IsSoftwareVersionText(std::wstring_view text) {
    if (!FitsAVersionFile(text))
        return false;
    const std::vector<std::wstring_view> parts = SplitAtDots(text);
    return std::all_of(parts.begin(), parts.end(), [](std::wstring_view part) {
        // Empty parts fail, so "1.", ".1" and "1..2" are not versions.
        return !part.empty() && std::all_of(part.begin(), part.end(), IsAsciiDigit);
    });
}

bool IsFirmwareVersionText(std::wstring_view text) {
    return FitsAVersionFile(text) && std::all_of(text.begin(), text.end(), IsAsciiDigit);
}

int CompareVersions(std::wstring_view local, std::wstring_view remote) {
    const std::vector<std::wstring_view> localParts = SplitAtDots(local);
    const std::vector<std::wstring_view> remoteParts = SplitAtDots(remote);
    // "1.0" against "1.0.0" gives 2.
    if (localParts.size() != remoteParts.size())
        return 2;
    for (std::size_t i = 0; i < localParts.size(); ++i) {
        const std::uint64_t mine = LeadingNumber(localParts[i], 10);
        const std::uint64_t theirs = LeadingNumber(remoteParts[i], 10);
        // Numeric, not textual: local "1.10" and remote "1.9" give 10 > 9, so -1.
        if (mine != theirs)
            return mine > theirs ? -1 : 1;
    }
    return 0;
}

bool IsNewerFirmware(int displayVersion, std::wstring_view serverText) {
    return displayVersion >= 0 && IsFirmwareVersionText(serverText) &&
           static_cast<std::uint64_t>(displayVersion) < LeadingNumber(serverText, 16);
}
