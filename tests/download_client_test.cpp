// The download client against the local update server: what it sends, what it makes
// of good and of broken answers, how long it may take, its progress posts, and its
// stop request.

#include "update/DownloadClient.h"
#include "update_server/UpdateServer.h"

#include "support/Text.h"
#include "support/WindowOwner.h"

#include <gtest/gtest.h>

#include <windows.h>
#include <winsock2.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr char kArchivePath[] = "/panel-q7/Q7X/software///Software-1.0.0.4.zip";
// Longer than 64 KiB, the default text limit.
constexpr std::size_t kOverLimit = 70'000;
// What a slow machine may add to a time-out before it counts as a hang.
constexpr auto kMargin = 2s;

// Short time-outs, so that each hanging answer fails within seconds.
constexpr DWORD kTimeoutMs = 1500;
constexpr DWORD kDeadlineMs = 3000;

DownloadSettings ShortLimits() {
    DownloadSettings settings;
    settings.connectTimeoutMs = kTimeoutMs;
    settings.sendTimeoutMs = kTimeoutMs;
    settings.receiveTimeoutMs = kTimeoutMs;
    settings.fileDeadlineMs = kDeadlineMs;
    settings.textDeadlineMs = kDeadlineMs;
    return settings;
}

// Bytes that differ from one offset to the next, so that a misplaced chunk shows.
std::string Pattern(std::size_t size) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
    return bytes;
}

// Text of that many letters and digits.
std::string Letters(std::size_t size) {
    static constexpr std::string_view kAlphabet = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::string text(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        text[i] = kAlphabet[i % kAlphabet.size()];
    return text;
}

// Served files, by the path they are asked for (files of the fault rules included).
struct ServedFile {
    const char* path;
    std::string content;
};

const std::vector<ServedFile>& ServedFiles() {
    static const std::vector<ServedFile> files = {
        {kArchivePath, Pattern(25'000)},
        {"/panel-q7/Q7X/software/version", "1.0.0.4"},
        {"/panel-q7/Q7X/firmware///FirmwareUpdateTool-106.zip", Pattern(3000)},
        {"/small.bin", Pattern(5000)},
        {"/empty.txt", ""},
        {"/zero.txt", std::string("1.0\0junk", 8)},
        {"/utf8.txt", "Gr\xC3\xBC\xC3\x9F 1.2"},
        {"/limit.txt", std::string(64 * 1024, 'b')},
        {"/big.txt", std::string(kOverLimit, 'a')},
        {"/nolength-big.txt", std::string(kOverLimit, 'a')},
        {"/nolength.bin", Pattern(25'000)},
        {"/chunked.bin", Pattern(25'000)},
        {"/nolength.txt", Letters(25'000)},
        {"/chunked.txt", Letters(25'000)},
        {"/short.bin", Pattern(25'000)},
        {"/stall.bin", Pattern(25'000)},
        {"/trickle.bin", Pattern(25'000)},
    };
    return files;
}

constexpr char kFaults[] = R"(# The broken answers, one path each.
/hang never-answers
/stall.bin stall-after-headers
/trickle.bin trickle
/short.bin short
/nolength.bin no-length
/nolength.txt no-length
/nolength-big.txt no-length
/chunked.bin chunked
/chunked.txt chunked
/endless endless
/gone not-found
/moved redirect /panel-q7/Q7X/software///Software-1.0.0.4.zip
)";

std::string Served(std::string_view path) {
    for (const ServedFile& file : ServedFiles()) {
        if (file.path == path)
            return file.content;
    }
    return {};
}

// A port on this machine where nothing listens: one the system just gave out and
// took back.
int ClosedPort() {
    WSADATA data{};
    if (WSAStartup(MAKEWORD(2, 2), &data) != 0)
        return 0;
    const SOCKET probe = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int size = sizeof(address);
    int port = 0;
    if (bind(probe, reinterpret_cast<sockaddr*>(&address), size) == 0 &&
        getsockname(probe, reinterpret_cast<sockaddr*>(&address), &size) == 0)
        port = ntohs(address.sin_port);
    closesocket(probe);
    WSACleanup();
    return port;
}

// Which download a case makes.
enum class Kind { Text, File };

const char* Name(Kind kind) {
    return kind == Kind::Text ? "DownloadText" : "DownloadFile";
}

class DownloadClientTest : public testing::Test {
protected:
    static void SetUpTestSuite() {
        s_server = std::make_unique<support::UpdateServer>();
        for (const ServedFile& file : ServedFiles())
            s_server->Put(file.path, file.content);
        s_server->SetFaults(kFaults);
        s_started = s_server->Start();
    }
    static void TearDownTestSuite() { s_server.reset(); }

    void SetUp() override {
        ASSERT_TRUE(s_started) << "the update server did not start";
        fs::remove(Target());
    }

    static const support::UpdateServer& Server() { return *s_server; }
    static std::wstring Url(std::string_view path) { return s_server->Url(path); }
    // Where the file downloads of a test go.
    static fs::path Target() { return s_server->Folder() / "download.zip"; }

    static inline std::unique_ptr<support::UpdateServer> s_server;
    static inline bool s_started = false;
};

// Runs one download; a text download starts from a marker text, so that a result that
// leaves it alone shows.
struct Outcome {
    int result;
    std::wstring text;
    Clock::duration took;
};

Outcome Download(DownloadClient& client, Kind kind, const std::wstring& url, const fs::path& target,
                 HWND notify = nullptr) {
    Veneer::CString text(L"untouched");
    const Clock::time_point start = Clock::now();
    const int result = kind == Kind::Text
                           ? client.DownloadText(url.c_str(), &text)
                           : client.DownloadFile(url.c_str(), target.c_str(), notify);
    return {result, std::wstring(text.c_str(), text.GetLength()), Clock::now() - start};
}

long long Ms(Clock::duration duration) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(duration).count();
}

TEST_F(DownloadClientTest, BrokenAnswersFailWithinTheirLimitsAndLeaveNothingBehind) {
    const std::wstring closed = L"http://127.0.0.1:" + std::to_wstring(ClosedPort()) + L"/version";
    struct Case {
        std::wstring url;
        Kind kind;
        // The time-out or deadline that ends it, before the margin.
        std::chrono::milliseconds limit;
    };
    const std::vector<Case> cases = {
        // Hanging: each ends by its time-out or, when bytes keep coming, the deadline.
        {Url("/hang"), Kind::Text, std::chrono::milliseconds(kTimeoutMs)},
        {Url("/hang"), Kind::File, std::chrono::milliseconds(kTimeoutMs)},
        {Url("/stall.bin"), Kind::Text, std::chrono::milliseconds(kTimeoutMs)},
        {Url("/stall.bin"), Kind::File, std::chrono::milliseconds(kTimeoutMs)},
        {Url("/trickle.bin"), Kind::Text, std::chrono::milliseconds(kDeadlineMs)},
        {Url("/trickle.bin"), Kind::File, std::chrono::milliseconds(kDeadlineMs)},
        {Url("/endless"), Kind::File, std::chrono::milliseconds(kDeadlineMs)},
        // Complete-looking but wrong: quick.
        {Url("/short.bin"), Kind::Text, 0ms},
        {Url("/short.bin"), Kind::File, 0ms},
        {Url("/endless"), Kind::Text, 0ms},
        {Url("/big.txt"), Kind::Text, 0ms},
        {Url("/nolength-big.txt"), Kind::Text, 0ms},
        {Url("/gone"), Kind::File, 0ms},
        {Url("/missing.zip"), Kind::File, 0ms},
        // No server, or no URL.
        {closed, Kind::Text, 0ms},
        {closed, Kind::File, 0ms},
        {L"not a url", Kind::Text, 0ms},
        {L"ftp://127.0.0.1/version", Kind::File, 0ms},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << Name(c.kind) << " " << support::Utf8(c.url));
        DownloadClient client({}, ShortLimits());
        const Outcome outcome = Download(client, c.kind, c.url, Target());
        EXPECT_EQ(outcome.result, DownloadClient::kFailed);
        EXPECT_LE(outcome.took, c.limit + kMargin) << Ms(outcome.took) << " ms";
        EXPECT_EQ(outcome.text, L"untouched");
        EXPECT_FALSE(fs::exists(Target()));
    }
}

TEST_F(DownloadClientTest, TheDeadlineCutsEveryWaitShort) {
    // Time-outs longer than the whole deadline: a wait that started late must still
    // end with it.
    DownloadSettings settings;
    settings.fileDeadlineMs = 2000;
    settings.textDeadlineMs = 2000;
    const struct {
        const char* path;
        Kind kind;
    } cases[] = {
        {"/hang", Kind::Text},
        {"/hang", Kind::File},
        {"/stall.bin", Kind::File},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << Name(c.kind) << " " << c.path);
        DownloadClient client({}, settings);
        const Outcome outcome = Download(client, c.kind, Url(c.path), Target());
        EXPECT_EQ(outcome.result, DownloadClient::kFailed);
        EXPECT_LE(outcome.took, 2000ms + kMargin) << Ms(outcome.took) << " ms";
    }
}

TEST_F(DownloadClientTest, GoodAnswersGiveTheirWholeBody) {
    struct Case {
        std::string path;
        Kind kind;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"/panel-q7/Q7X/software/version", Kind::Text, "1.0.0.4"},
        {"/empty.txt", Kind::Text, ""},
        // The body of any answer is the text, an error page included.
        {"/gone", Kind::Text, "Not Found"},
        {"/zero.txt", Kind::Text, "1.0"},
        {"/utf8.txt", Kind::Text, "Gr\xC3\xBC\xC3\x9F 1.2"},
        {"/limit.txt", Kind::Text, Served("/limit.txt")},
        {"/chunked.txt", Kind::Text, Served("/chunked.txt")},
        {"/nolength.txt", Kind::Text, Served("/nolength.txt")},
        {kArchivePath, Kind::File, Served(kArchivePath)},
        {"/panel-q7/Q7X/firmware///FirmwareUpdateTool-106.zip", Kind::File, Pattern(3000)},
        {"/empty.txt", Kind::File, ""},
        {"/chunked.bin", Kind::File, Served("/chunked.bin")},
        {"/nolength.bin", Kind::File, Served("/nolength.bin")},
        {"/moved", Kind::File, Served(kArchivePath)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << Name(c.kind) << " " << c.path);
        DownloadClient client({}, ShortLimits());
        fs::remove(Target());
        const Outcome outcome = Download(client, c.kind, Url(c.path), Target());
        ASSERT_EQ(outcome.result, DownloadClient::kSuccess);
        // Compared whole, but reported by size: most are too long to print.
        if (c.kind == Kind::Text) {
            const std::wstring expected = support::Wide(c.expected);
            EXPECT_TRUE(outcome.text == expected)
                << outcome.text.size() << " characters read, " << expected.size() << " expected";
        } else {
            ASSERT_TRUE(fs::exists(Target()));
            const std::string written = support::ReadWholeFile(Target());
            EXPECT_TRUE(written == c.expected)
                << written.size() << " bytes written, " << c.expected.size() << " served";
        }
    }
}

TEST_F(DownloadClientTest, SendsThePlainGetOfTheProgramWithThePathAsGiven) {
    const std::string path = "/panel-q7/Q7X/firmware///FirmwareUpdateTool-106.zip";
    std::vector<std::string> expectedHeaders = {
        "Accept: */*",
        "Host: 127.0.0.1:" + std::to_string(Server().Port()),
        "Pragma: no-cache",
        "User-Agent: IIC2.0/PC 5.5.0000",
    };
    for (const Kind kind : {Kind::Text, Kind::File}) {
        SCOPED_TRACE(Name(kind));
        const std::size_t before = Server().Requests().size();
        DownloadClient client({}, ShortLimits());
        ASSERT_EQ(Download(client, kind, Url(path), Target()).result, DownloadClient::kSuccess);

        const auto requests = Server().Requests();
        ASSERT_EQ(requests.size(), before + 1);
        const std::vector<std::string>& request = requests.back();
        ASSERT_FALSE(request.empty());
        EXPECT_EQ(request.front(), "GET " + path + " HTTP/1.1");
        // Their order is the library's; what and how many are ours.
        std::vector<std::string> headers(request.begin() + 1, request.end());
        std::sort(headers.begin(), headers.end());
        EXPECT_EQ(headers, expectedHeaders);
    }
}

TEST_F(DownloadClientTest, PostsProgressOncePerValueAcrossDownloads) {
    struct Case {
        std::vector<const char*> paths; // downloaded one after the other by one client
        std::vector<LPARAM> posted;
    };
    const std::vector<Case> cases = {
        // 10 + 90 * 10240 / 25000 and 10 + 90 * 20480 / 25000; 100 after the last
        // chunk, so the closing 100 is a repeat.
        {{kArchivePath}, {0, 2, 8, 10, 46, 83, 100}},
        // Length unknown, or below one chunk: no proportional values.
        {{"/nolength.bin"}, {0, 2, 8, 10, 100}},
        {{"/chunked.bin"}, {0, 2, 8, 10, 100}},
        {{"/small.bin"}, {0, 2, 8, 10, 100}},
        // The second download starts with 0 again only because the last was 100.
        {{kArchivePath, "/small.bin"}, {0, 2, 8, 10, 46, 83, 100, 0, 2, 8, 10, 100}},
        // Failing once the server answered: the short body still counts what came.
        {{"/gone", "/short.bin"}, {0, 2, 8, 0, 2, 8, 10, 46, 55}},
        // Failing before it answered.
        {{"/hang"}, {0, 2}},
    };
    const support::UniqueWindow window(CreateWindowExW(0, L"STATIC", nullptr, 0, 0, 0, 0, 0,
                                                       HWND_MESSAGE, nullptr, nullptr, nullptr));
    ASSERT_TRUE(window);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.paths.front());
        DownloadClient client({}, ShortLimits());
        for (const char* path : c.paths)
            Download(client, Kind::File, Url(path), Target(), window.Get());

        std::vector<LPARAM> posted;
        MSG message{};
        while (PeekMessageW(&message, window.Get(), 0, 0, PM_REMOVE)) {
            EXPECT_EQ(message.message, kDownloadProgressMessage);
            EXPECT_EQ(message.wParam, 0u);
            posted.push_back(message.lParam);
        }
        EXPECT_EQ(posted, c.posted);
    }
}

TEST_F(DownloadClientTest, AStopRequestEndsTheDownloadBetweenReads) {
    // Time-outs and deadlines far beyond the expected end, so that only the stop
    // request can end these downloads in time.
    DownloadSettings patient;
    patient.fileDeadlineMs = 8000;
    patient.textDeadlineMs = 8000;
    struct Case {
        const char* path;
        Kind kind;
        std::chrono::milliseconds stopAfter;
        // From the stop request; trickle sends a byte a second.
        std::chrono::milliseconds within;
    };
    const std::vector<Case> cases = {
        {"/trickle.bin", Kind::Text, 500ms, 1000ms},
        {"/trickle.bin", Kind::File, 500ms, 1000ms},
        {"/endless", Kind::File, 500ms, 0ms},
        // Asked before it starts: nothing is sent at all.
        {kArchivePath, Kind::File, 0ms, 0ms},
        {"/panel-q7/Q7X/software/version", Kind::Text, 0ms, 0ms},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << Name(c.kind) << " " << c.path);
        const std::size_t before = Server().Requests().size();
        const Clock::time_point stopAt = Clock::now() + c.stopAfter;
        DownloadClient client([&] { return Clock::now() >= stopAt; }, patient);
        const Outcome outcome = Download(client, c.kind, Url(c.path), Target());
        EXPECT_EQ(outcome.result, DownloadClient::kFailed);
        EXPECT_LE(outcome.took, c.stopAfter + c.within + kMargin) << Ms(outcome.took) << " ms";
        EXPECT_EQ(outcome.text, L"untouched");
        EXPECT_FALSE(fs::exists(Target()));
        if (c.stopAfter == 0ms) {
            EXPECT_EQ(Server().Requests().size(), before);
        }
    }
}

TEST_F(DownloadClientTest, AnOldFileStaysUntilTheServerAnswers) {
    const std::wstring closed = L"http://127.0.0.1:" + std::to_wstring(ClosedPort()) + L"/a.zip";
    struct Case {
        std::wstring url;
        bool oldFileKept;
    };
    const std::vector<Case> cases = {
        {closed, true},
        {L"not a url", true},
        {Url("/gone"), false},
        {Url("/short.bin"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(support::Utf8(c.url));
        support::WriteWholeFile(Target(), "old archive");
        DownloadClient client({}, ShortLimits());
        EXPECT_EQ(client.DownloadFile(c.url.c_str(), Target().c_str(), nullptr),
                  DownloadClient::kFailed);
        EXPECT_EQ(fs::exists(Target()), c.oldFileKept);
        if (c.oldFileKept) {
            EXPECT_EQ(support::ReadWholeFile(Target()), "old archive");
        }
    }
}

} // namespace
