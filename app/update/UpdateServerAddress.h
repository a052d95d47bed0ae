#pragma once

// Where the program looks for updates: the build's https address, or, in test and demo
// builds, the one written in update-server.txt beside the program.

#include <string>

// The base address without a trailing slash; empty when it may not be used (a plain http
// address where only https is allowed, or anything that is not a web address).
std::wstring UpdateServerBaseUrl();

// The same from a given build address, program folder (ending in a backslash) and rule.
std::wstring UpdateServerBaseUrl(const std::wstring& buildAddress,
                                 const std::wstring& programFolder, bool fromFile);

// Whether an address may be asked for updates: https always, plain http only when allowed.
bool IsAllowedUpdateUrl(const std::wstring& url, bool allowPlainHttp);
