// The simulated display as a drop-in hidapi.dll: put in place of the real library
// beside a program, it shows the program the displays configured beside it and logs
// what reaches them, so the program can be run and watched without a display (and
// under Wine, whose HID stack finds none).
//
// simulated-displays.txt, beside the DLL, is read at the first hid_init,
// hid_enumerate or hid_open_path. One display a line:
//   display <name> [firmware=<hex>] [version-reply=valid|never|wrong-first-byte] [send-fails]
// The name is also the display's device path. firmware is the version it reports
// (1 to 4 hex digits, default 0103); version-reply=never fails every version read,
// wrong-first-byte answers the first read after a request with report 05;
// send-fails refuses every send and read, as a display that was pulled out. A '#'
// starts a comment, blank lines are ignored, and a bad line is reported on standard
// error as "simulated-displays.txt:<line>: <problem>" and skipped. Without the file
// there are two displays with the defaults, display-1 and display-2.
//
// simulated-displays.log, beside the DLL, gets one line per feature report sent
// (accepted or refused) and per feature report read, written as it happens and
// appended to what is there:
//   <milliseconds since the DLL loaded> <path> send|read accepted|refused <bytes>
// The bytes are two upper-case hex digits each, separated by spaces: all that was
// sent, or what a read filled in (none after a refused read).

#include "simdisplay/SimulatedDisplay.h"

#include "Diagnostics.h"

#include <veneer/Handles.h>

#include <windows.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr wchar_t kConfigName[] = L"simulated-displays.txt";
constexpr wchar_t kLogName[] = L"simulated-displays.log";

std::vector<simdisplay::Interface> DefaultDisplays() {
    simdisplay::Interface first;
    first.path = "display-1";
    simdisplay::Interface second;
    second.path = "display-2";
    return {first, second};
}

// The words of a line, without its comment.
std::vector<std::string_view> Words(std::string_view line) {
    line = line.substr(0, line.find('#'));
    constexpr std::string_view kSpace = " \t\r";
    std::vector<std::string_view> words;
    for (size_t start = line.find_first_not_of(kSpace); start != std::string_view::npos;
         start = line.find_first_not_of(kSpace, start)) {
        const size_t end = std::min(line.find_first_of(kSpace, start), line.size());
        words.push_back(line.substr(start, end - start));
        start = end;
    }
    return words;
}

// The value of a "key=value" word, if the word sets that key.
std::optional<std::string_view> Setting(std::string_view word, std::string_view key) {
    if (word.size() <= key.size() || !word.starts_with(key) || word[key.size()] != '=')
        return std::nullopt;
    return word.substr(key.size() + 1);
}

std::optional<unsigned short> FirmwareVersion(std::string_view hex) {
    if (hex.starts_with("0x") || hex.starts_with("0X"))
        hex.remove_prefix(2);
    unsigned value = 0;
    const auto [end, error] = std::from_chars(hex.data(), hex.data() + hex.size(), value, 16);
    if (hex.empty() || hex.size() > 4 || error != std::errc{} || end != hex.data() + hex.size())
        return std::nullopt;
    return static_cast<unsigned short>(value);
}

std::optional<simdisplay::VersionReply> VersionReply(std::string_view name) {
    constexpr std::pair<std::string_view, simdisplay::VersionReply> kReplies[] = {
        {"valid", simdisplay::VersionReply::Valid},
        {"never", simdisplay::VersionReply::Never},
        {"wrong-first-byte", simdisplay::VersionReply::WrongFirstByteOnce},
    };
    const auto* match = std::find_if(std::begin(kReplies), std::end(kReplies),
                                     [&](const auto& reply) { return reply.first == name; });
    if (match == std::end(kReplies))
        return std::nullopt;
    return match->second;
}

// The display a line describes; otherwise what is wrong with the line.
std::optional<simdisplay::Interface> ParseDisplay(const std::vector<std::string_view>& words,
                                                  std::string& problem) {
    if (words.front() != "display") {
        problem = "expected \"display <name>\", found \"" + std::string(words.front()) + "\"";
        return std::nullopt;
    }
    if (words.size() < 2) {
        problem = "the display has no name";
        return std::nullopt;
    }
    simdisplay::Interface display;
    display.path = words[1];
    for (const std::string_view word : std::span(words).subspan(2)) {
        const auto firmware = Setting(word, "firmware");
        const auto reply = Setting(word, "version-reply");
        if (word == "send-fails") {
            display.sendFails = true;
        } else if (firmware && FirmwareVersion(*firmware)) {
            display.firmwareVersion = *FirmwareVersion(*firmware);
        } else if (reply && VersionReply(*reply)) {
            display.versionReply = *VersionReply(*reply);
        } else {
            problem = "unknown or bad setting \"" + std::string(word) + "\"";
            return std::nullopt;
        }
    }
    return display;
}

// The displays the file lists, or the default two without the file.
std::vector<simdisplay::Interface> ReadDisplays(const fs::path& file) {
    std::ifstream in(file);
    if (!in)
        return DefaultDisplays();
    std::vector<simdisplay::Interface> displays;
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
        const std::vector<std::string_view> words = Words(line);
        if (words.empty())
            continue;
        std::string problem;
        std::optional<simdisplay::Interface> display = ParseDisplay(words, problem);
        if (display && std::any_of(displays.begin(), displays.end(), [&](const auto& listed) {
                return listed.path == display->path;
            }))
            problem = "a display named \"" + display->path + "\" is listed already";
        if (!problem.empty()) {
            WriteDiagnosticLine("simulated-displays.txt:" + std::to_string(number) + ": " +
                                problem + "; line skipped");
            continue;
        }
        displays.push_back(*display);
    }
    return displays;
}

std::string LogLine(std::chrono::milliseconds sinceLoad, const std::string& path,
                    std::string_view direction, bool accepted,
                    const std::vector<unsigned char>& bytes) {
    constexpr char kDigits[] = "0123456789ABCDEF";
    std::string line = std::to_string(sinceLoad.count()) + ' ' + path + ' ' +
                       std::string(direction) + (accepted ? " accepted" : " refused");
    for (const unsigned char byte : bytes) {
        line += ' ';
        line += kDigits[byte >> 4];
        line += kDigits[byte & 0x0F];
    }
    return line + '\n';
}

// Attaches the configured displays and logs their traffic, both beside the DLL.
class DropInHost final : public simdisplay::Host {
public:
    DropInHost() { simdisplay::SetHost(this); }
    ~DropInHost() override { simdisplay::SetHost(nullptr); }
    DropInHost(const DropInHost&) = delete;
    DropInHost& operator=(const DropInHost&) = delete;

    void Start() override {
        const fs::path folder = DllFolder();
        // Appended to in one write per line, so another process can follow it
        // and a line never mixes with another.
        m_log.Reset(CreateFileW((folder / kLogName).c_str(), FILE_APPEND_DATA,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!m_log)
            WriteDiagnosticLine("simulated-displays.log cannot be written; nothing is logged");
        for (const simdisplay::Interface& display : ReadDisplays(folder / kConfigName))
            simdisplay::Attach(display);
    }

    void Sent(const simdisplay::FeatureReport& report) override {
        Log(report.path, "send", report.accepted, report.bytes);
    }

    void Read(const std::string& path, const std::vector<unsigned char>& reply,
              bool accepted) override {
        Log(path, "read", accepted, reply);
    }

private:
    fs::path DllFolder() const {
        HMODULE self = nullptr;
        GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                               GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                           reinterpret_cast<LPCWSTR>(this), &self);
        std::wstring path(MAX_PATH, L'\0');
        DWORD length = 0;
        while ((length = GetModuleFileNameW(self, path.data(), static_cast<DWORD>(path.size()))) ==
               path.size())
            path.resize(path.size() * 2);
        path.resize(length);
        return fs::path(path).parent_path();
    }

    // Called with the model locked, which keeps the lines in order.
    void Log(const std::string& path, std::string_view direction, bool accepted,
             const std::vector<unsigned char>& bytes) const {
        if (!m_log)
            return;
        const auto sinceLoad =
            std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - m_loadedAt);
        const std::string line = LogLine(sinceLoad, path, direction, accepted, bytes);
        DWORD written = 0;
        WriteFile(m_log.Get(), line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
    }

    const Clock::time_point m_loadedAt = Clock::now();
    Veneer::UniqueHandle m_log;
};

// Made when the DLL loads, which starts its clock.
DropInHost host;

} // namespace
