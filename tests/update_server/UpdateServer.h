#pragma once

// The local update server (update_server.py, copied beside the test programs) run
// on the Linux side of Wine for one test program: a folder of files it serves, the
// fault rules it reads on every request, and the requests it logged. Wine starts a
// Linux program given to CreateProcess but hands back no process to wait for or end,
// so the server ends itself once a lifeline file is gone; this object holds that file
// open with delete-on-close, which the system honours however the test ends.

#include "support/ChildProcess.h"
#include "support/Text.h"
#include "support/Wait.h"

#include <veneer/Handles.h>

#include <windows.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace support {

// The Linux path of a Windows path (Wine's own conversion); empty outside Wine.
inline std::string UnixPath(const std::filesystem::path& path) {
    using Convert = char*(__cdecl*)(const wchar_t*);
    const auto convert = reinterpret_cast<Convert>(reinterpret_cast<void*>(
        GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
    if (!convert)
        return {};
    char* converted = convert(path.c_str());
    if (!converted)
        return {};
    std::string result(converted);
    HeapFree(GetProcessHeap(), 0, converted);
    return result;
}

inline std::string ReadWholeFile(const std::filesystem::path& path) {
    std::ifstream stream(path, std::ios::binary);
    std::ostringstream content;
    content << stream.rdbuf();
    return content.str();
}

inline void WriteWholeFile(const std::filesystem::path& path, std::string_view content) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary)
        .write(content.data(), static_cast<std::streamsize>(content.size()));
}

class UpdateServer {
public:
    // A fresh scratch folder; the served files live in its "root" folder.
    UpdateServer()
        : m_folder(std::filesystem::temp_directory_path() /
                   ("update_server." + std::to_string(GetCurrentProcessId()) + "." +
                    std::to_string(GetTickCount64()))) {
        std::filesystem::create_directories(m_folder / "root");
        WriteWholeFile(m_folder / "faults.txt", "");
    }
    UpdateServer(const UpdateServer&) = delete;
    UpdateServer& operator=(const UpdateServer&) = delete;
    ~UpdateServer() {
        m_lifeline.Reset();
        std::error_code ignored;
        std::filesystem::remove_all(m_folder, ignored);
    }

    // Starts the server and waits until it listens; false when it did not.
    bool Start() {
        const std::filesystem::path lifeline = m_folder / "lifeline";
        m_lifeline.Reset(CreateFileW(lifeline.c_str(), GENERIC_WRITE,
                                     FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, CREATE_ALWAYS,
                                     FILE_FLAG_DELETE_ON_CLOSE, nullptr));
        const std::string script = UnixPath(ProgramFolder() + L"update_server.py");
        if (!m_lifeline || script.empty())
            return false;
        const auto argument = [](std::string_view name, const std::filesystem::path& path) {
            return std::string(" ").append(name).append(" \"").append(UnixPath(path)).append("\"");
        };
        std::string command = "Z:\\usr\\bin\\python3 \"" + script + "\"";
        command.append(argument("--root", m_folder / "root"))
            .append(argument("--port-file", m_folder / "port"))
            .append(argument("--log", m_folder / "requests.log"))
            .append(argument("--faults", m_folder / "faults.txt"))
            .append(argument("--lifeline", lifeline))
            .append(" --max-seconds 900");
        std::wstring commandLine = Wide(command);
        STARTUPINFOW startup{};
        startup.cb = sizeof(startup);
        PROCESS_INFORMATION process{};
        if (!CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                            nullptr, &startup, &process))
            return false;
        // Null for a Linux program; closed all the same in case a system gives them.
        const Veneer::UniqueHandle processHandle(process.hProcess);
        const Veneer::UniqueHandle threadHandle(process.hThread);
        return WaitUntil([&] {
            const std::string text = ReadWholeFile(m_folder / "port");
            m_port = text.empty() ? 0 : std::stoi(text);
            return m_port != 0;
        });
    }

    // A file served at the URL path, where runs of slashes count as one (/a///b.zip
    // and /a/b.zip are the same file).
    void Put(std::string_view path, std::string_view content) const {
        std::filesystem::path file = m_folder / "root";
        for (std::size_t start = 0; start < path.size();) {
            const std::size_t end = std::min(path.find('/', start), path.size());
            if (end > start)
                file /= std::filesystem::path(path.substr(start, end - start));
            start = end + 1;
        }
        WriteWholeFile(file, content);
    }
    // The fault rules, "<path> <mode> [argument]" a line; in force from the next request.
    void SetFaults(std::string_view rules) const { WriteWholeFile(m_folder / "faults.txt", rules); }

    int Port() const { return m_port; }
    // The URL of a path on this server; the path is taken as it is, "///" included.
    std::wstring Url(std::string_view path) const {
        return L"http://127.0.0.1:" + std::to_wstring(m_port) + Wide(path);
    }
    // A scratch folder of the test's own, removed with this object.
    const std::filesystem::path& Folder() const { return m_folder; }

    // Every request so far, in order: its request line, then its header lines.
    std::vector<std::vector<std::string>> Requests() const {
        std::vector<std::vector<std::string>> requests;
        std::istringstream log(ReadWholeFile(m_folder / "requests.log"));
        std::vector<std::string> request;
        for (std::string line; std::getline(log, line);) {
            if (!line.empty()) {
                request.push_back(line);
            } else if (!request.empty()) {
                requests.push_back(std::move(request));
                request.clear();
            }
        }
        return requests;
    }

private:
    std::filesystem::path m_folder;
    Veneer::UniqueHandle m_lifeline;
    int m_port = 0;
};

} // namespace support
