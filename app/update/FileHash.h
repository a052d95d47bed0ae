#pragma once

// The integrity check of downloaded archives against the hash file the update server
// publishes beside them, in the format sha256sum writes ("<64 hex digits>  <name>").

#include <optional>
#include <string>
#include <string_view>

// The SHA-256 of a file's bytes as 64 lower-case hex digits; nothing when it cannot be read.
std::optional<std::string> FileSha256(const std::wstring& path);

// The digest of a hash file's first line, lower-cased; nothing when the text is not one (a
// missing file's error page, say).
std::optional<std::string> ParseSha256Line(std::wstring_view text);
