/*
 * Resolves the base address of the update server. The build's address is used unless file reading
 * is enabled and the first line of update-server.txt in the program folder is usable. Trailing
 * slashes are then removed, and the result is kept only if it is https, or plain http when the
 * file is allowed.
 */
#include "update/UpdateServerAddress.h"

#include "AppFolders.h"
#include "Version.h"

#include <algorithm>
#include <cwctype>
#include <filesystem>
#include <fstream>
#include <string_view>

namespace {

constexpr wchar_t kAddressFile[] = L"update-server.txt";

bool StartsWithNoCase(std::wstring_view text, std::wstring_view prefix) {
    return text.size() > prefix.size() &&
           std::equal(prefix.begin(), prefix.end(), text.begin(),
                      [](wchar_t a, wchar_t b) { return std::towlower(a) == std::towlower(b); });
}

// The first line of the file, ASCII only, without its line end and trailing slashes.
std::wstring ReadAddressFile(const std::wstring& path) {
    std::ifstream file{std::filesystem::path(path)};
    std::string line;
    // A missing file or an empty first line yields empty, so the build address stays.
    if (!std::getline(file, line))
        return {};
    std::wstring address;
    for (const char c : line) {
        if (c == '\r')
            break;
        // A blank, control or non-ASCII byte refuses the whole line instead of cutting it short.
        if (static_cast<unsigned char>(c) < 0x21 || static_cast<unsigned char>(c) > 0x7E)
            return {};
        address += static_cast<wchar_t>(c);
    }
    return address;
}

std::wstring WithoutTrailingSlashes(std::wstring address) {
    while (!address.empty() && address.back() == L'/')
        address.pop_back();
    return address;
}

} // namespace

bool IsAllowedUpdateUrl(const std::wstring& url, bool allowPlainHttp) {
    return StartsWithNoCase(url, L"https://") ||
           (allowPlainHttp && StartsWithNoCase(url, L"http://"));
}

std::wstring UpdateServerBaseUrl(const std::wstring& buildAddress,
                                 const std::wstring& programFolder, bool fromFile) {
    std::wstring address = buildAddress;
    if (fromFile) {
        // programFolder is joined directly, so it must end in a backslash.
        if (std::wstring fromDisk = ReadAddressFile(programFolder + kAddressFile);
            !fromDisk.empty())
            address = std::move(fromDisk);
    }
    address = WithoutTrailingSlashes(std::move(address));
    return IsAllowedUpdateUrl(address, fromFile) ? address : std::wstring();
}

std::wstring UpdateServerBaseUrl() {
    return UpdateServerBaseUrl(kUpdateServerBaseUrl, ModuleFolder(), kUpdateServerFromFile);
}
