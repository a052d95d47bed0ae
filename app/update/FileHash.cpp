/*
 * Computes a file's SHA-256 with the system's CNG hashing provider, and pulls the digest out of a
 * sha256sum-style line. Both results are 64 lower-case hex digits, so a downloaded archive matches
 * its published hash exactly when the two strings are equal. The file, provider and hash handles
 * are held by scoped wrappers, so every early failure return closes whatever was opened.
 */
#include "update/FileHash.h"

#include <veneer/Handles.h>

#include <windows.h>
#include <bcrypt.h>

#include <algorithm>
#include <array>
#include <cwctype>
#include <vector>

namespace {

using AlgorithmHandle = Veneer::UniqueResource<BCRYPT_ALG_HANDLE, [](BCRYPT_ALG_HANDLE handle) {
    BCryptCloseAlgorithmProvider(handle, 0);
}>;
using HashHandle = Veneer::UniqueResource<BCRYPT_HASH_HANDLE, BCryptDestroyHash>;

constexpr std::size_t kDigestBytes = 32;
constexpr DWORD kReadChunk = 64 * 1024;

bool IsHexDigit(wchar_t c) {
    return (c >= L'0' && c <= L'9') || (c >= L'a' && c <= L'f') || (c >= L'A' && c <= L'F');
}

} // namespace

std::optional<std::string> FileSha256(const std::wstring& path) {
    // Other openers may read but not write while the file is hashed; a missing file gives nothing.
    const Veneer::UniqueHandle file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ,
                                                nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                                                nullptr));
    if (!file)
        return std::nullopt;
    BCRYPT_ALG_HANDLE rawAlgorithm = nullptr;
    if (BCryptOpenAlgorithmProvider(&rawAlgorithm, BCRYPT_SHA256_ALGORITHM, nullptr, 0) != 0)
        return std::nullopt;
    const AlgorithmHandle algorithm(rawAlgorithm);
    BCRYPT_HASH_HANDLE rawHash = nullptr;
    if (BCryptCreateHash(algorithm.Get(), &rawHash, nullptr, 0, nullptr, 0, 0) != 0)
        return std::nullopt;
    // Declared after the provider, so it is destroyed before the provider it was made from.
    const HashHandle hash(rawHash);

    std::vector<UCHAR> buffer(kReadChunk);
    for (;;) {
        DWORD read = 0;
        // Each call reads up to 64 KiB: a 100 KiB file hashes as 65536 then 36864 bytes, and the
        // next read of 0 ends the loop.
        if (!ReadFile(file.Get(), buffer.data(), kReadChunk, &read, nullptr))
            return std::nullopt;
        if (read == 0)
            break;
        if (BCryptHashData(hash.Get(), buffer.data(), read, 0) != 0)
            return std::nullopt;
    }
    std::array<UCHAR, kDigestBytes> digest{};
    if (BCryptFinishHash(hash.Get(), digest.data(), kDigestBytes, 0) != 0)
        return std::nullopt;
    static constexpr char kHex[] = "0123456789abcdef";
    std::string text;
    for (const UCHAR byte : digest) {
        // High nibble first: byte 0xA7 becomes "a7".
        text += kHex[byte >> 4];
        text += kHex[byte & 0xF];
    }
    return text;
}

std::optional<std::string> ParseSha256Line(std::wstring_view text) {
    if (text.size() < kDigestBytes * 2 ||
        !std::all_of(text.begin(), text.begin() + kDigestBytes * 2, IsHexDigit))
        return std::nullopt;
    // The digest stands alone: a name, the line end or nothing follows it.
    if (text.size() > kDigestBytes * 2 && !std::iswspace(text[kDigestBytes * 2]))
        return std::nullopt;
    std::string digest;
    for (std::size_t i = 0; i < kDigestBytes * 2; ++i)
        digest += static_cast<char>(std::towlower(text[i]));
    return digest;
}
