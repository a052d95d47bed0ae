#include "update/DownloadClient.h"

#include <veneer/Handles.h>

#include <wininet.h>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

using InternetHandle = Veneer::UniqueResource<HINTERNET, InternetCloseHandle>;

constexpr char kUserAgent[] = "IIC2.0/PC 5.5.0000";
// Given with its string length, blank line included, as the server has always had it.
constexpr char kExtraHeaders[] = "Accept: */*\r\n\r\n";
// Always the server's answer: nothing from the cache, nothing into it.
constexpr DWORD kNoCacheFlags =
    INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_CACHE_WRITE | INTERNET_FLAG_PRAGMA_NOCACHE;
// The program sends no cookies of its own and keeps none: the cookie jar lives in the
// shared URL cache, whose lock another process of the session may hold for good (Wine has
// been seen to hang a request there).
constexpr DWORD kNoCookieFlags = INTERNET_FLAG_NO_COOKIES;
// The body is handled, and the progress posted, in chunks of this size.
constexpr DWORD kChunkSize = 10240;

using ChunkSink = std::function<bool(const char* data, DWORD size)>;

// What one download may spend, and whether its owner wants it to end.
class Limits {
public:
    Limits(const DownloadSettings& settings, const DownloadClient::StopRequested& stopRequested,
           DWORD deadlineMs)
        : m_settings(settings), m_stopRequested(stopRequested),
          m_end(GetTickCount64() + deadlineMs) {}

    bool MustEnd() const {
        return GetTickCount64() >= m_end || (m_stopRequested && m_stopRequested());
    }
    // A time-out cut to what is left of the deadline; never 0, which would mean none.
    DWORD Bound(DWORD timeoutMs) const {
        const ULONGLONG now = GetTickCount64();
        const ULONGLONG left = now < m_end ? m_end - now : 0;
        return static_cast<DWORD>(std::max<ULONGLONG>(1, std::min<ULONGLONG>(left, timeoutMs)));
    }
    // Only time-outs set on the connection and request handles are kept by every
    // version of the library (those of the session handle may be ignored).
    void SetTimeouts(HINTERNET handle) const {
        SetTimeout(handle, INTERNET_OPTION_CONNECT_TIMEOUT, m_settings.connectTimeoutMs);
        SetTimeout(handle, INTERNET_OPTION_SEND_TIMEOUT, m_settings.sendTimeoutMs);
        SetReceiveTimeout(handle);
    }
    void SetReceiveTimeout(HINTERNET handle) const {
        SetTimeout(handle, INTERNET_OPTION_RECEIVE_TIMEOUT, m_settings.receiveTimeoutMs);
    }

private:
    void SetTimeout(HINTERNET handle, DWORD option, DWORD timeoutMs) const {
        DWORD value = Bound(timeoutMs);
        InternetSetOptionW(handle, option, &value, sizeof(value));
    }

    const DownloadSettings& m_settings;
    const DownloadClient::StopRequested& m_stopRequested;
    ULONGLONG m_end;
};

std::string Utf8(const Veneer::CString& text) {
    const int length = static_cast<int>(text.GetLength());
    if (length == 0)
        return {};
    const int size =
        WideCharToMultiByte(CP_UTF8, 0, text.c_str(), length, nullptr, 0, nullptr, nullptr);
    std::string utf8(static_cast<std::size_t>(std::max(size, 0)), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.c_str(), length, utf8.data(), size, nullptr, nullptr);
    return utf8;
}

// The body as text: UTF-8 up to its first zero byte.
Veneer::CString Text(std::string_view body) {
    body = body.substr(0, body.find('\0'));
    if (body.empty())
        return {};
    const int length = static_cast<int>(body.size());
    const int size = MultiByteToWideChar(CP_UTF8, 0, body.data(), length, nullptr, 0);
    std::wstring text(static_cast<std::size_t>(std::max(size, 0)), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, body.data(), length, text.data(), size);
    return Veneer::CString(text.c_str(), text.size());
}

InternetHandle OpenInternet() {
    DWORD state = 0;
    InternetGetConnectedState(&state, 0);
    const DWORD access = (state & INTERNET_CONNECTION_PROXY)
                             ? INTERNET_OPEN_TYPE_PRECONFIG
                             : INTERNET_OPEN_TYPE_PRECONFIG_WITH_NO_AUTOPROXY;
    return InternetHandle(InternetOpenA(kUserAgent, access, nullptr, nullptr, 0));
}

// Declared in this order so that the request is closed before its connection.
struct Request {
    InternetHandle connection;
    InternetHandle request;
};

// Connects to the URL's server and sends the GET, with the time-outs set where the
// library keeps them, before sending. The path goes out as given, "///" included.
std::optional<Request> SendRequest(HINTERNET internet, const std::string& url,
                                   const Limits& limits) {
    URL_COMPONENTSA parts{};
    parts.dwStructSize = sizeof(parts);
    parts.dwHostNameLength = 1;
    parts.dwUrlPathLength = 1;
    parts.dwExtraInfoLength = 1;
    if (!InternetCrackUrlA(url.c_str(), static_cast<DWORD>(url.size()), 0, &parts))
        return std::nullopt;
    if (parts.nScheme != INTERNET_SCHEME_HTTP && parts.nScheme != INTERNET_SCHEME_HTTPS)
        return std::nullopt;
    const std::string host(parts.lpszHostName, parts.dwHostNameLength);
    std::string object = "/";
    if (parts.dwUrlPathLength > 0)
        object.assign(parts.lpszUrlPath, parts.dwUrlPathLength);
    if (parts.dwExtraInfoLength > 0)
        object.append(parts.lpszExtraInfo, parts.dwExtraInfoLength);

    Request opened;
    opened.connection.Reset(InternetConnectA(internet, host.c_str(), parts.nPort, nullptr, nullptr,
                                             INTERNET_SERVICE_HTTP, 0, 0));
    if (!opened.connection)
        return std::nullopt;
    limits.SetTimeouts(opened.connection.Get());
    const DWORD secure = parts.nScheme == INTERNET_SCHEME_HTTPS ? INTERNET_FLAG_SECURE : 0;
    opened.request.Reset(HttpOpenRequestA(opened.connection.Get(), "GET", object.c_str(), nullptr,
                                          nullptr, nullptr, kNoCacheFlags | kNoCookieFlags | secure,
                                          0));
    if (!opened.request)
        return std::nullopt;
    limits.SetTimeouts(opened.request.Get());
    if (limits.MustEnd() ||
        !HttpSendRequestA(opened.request.Get(), kExtraHeaders,
                          static_cast<DWORD>(std::strlen(kExtraHeaders)), nullptr, 0))
        return std::nullopt;
    return opened;
}

DWORD StatusCode(HINTERNET request) {
    DWORD status = 0;
    DWORD size = sizeof(status);
    if (!HttpQueryInfoW(request, HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &status, &size,
                        nullptr))
        return 0;
    return status;
}

// The length the answer announces; none without a Content-Length (a chunked body).
// Read as text, because the number form is only 32 bits wide.
std::optional<ULONGLONG> ContentLength(HINTERNET request) {
    char text[32] = {};
    DWORD size = sizeof(text);
    if (!HttpQueryInfoA(request, HTTP_QUERY_CONTENT_LENGTH, text, &size, nullptr))
        return std::nullopt;
    ULONGLONG length = 0;
    const char* end = text + std::min<DWORD>(size, sizeof(text));
    const auto [last, error] = std::from_chars(text, end, length);
    if (error != std::errc() || last != end)
        return std::nullopt;
    return length;
}

// Hands the body to sink in chunks of kChunkSize bytes (the last one shorter). Each
// chunk is filled by reads of only what has arrived, because a read of more waits
// for all of it and a slow server could hold it for hours; between reads the deadline
// and the stop request are looked at, and every wait is bounded by the receive
// time-out. True once the body ended; false on a failed read, a refusing sink, the
// deadline or a stop request.
bool ReadBody(HINTERNET request, const Limits& limits, const ChunkSink& sink) {
    std::vector<char> chunk(kChunkSize);
    DWORD filled = 0;
    for (;;) {
        if (limits.MustEnd())
            return false;
        limits.SetReceiveTimeout(request);
        DWORD available = 0;
        if (!InternetQueryDataAvailable(request, &available, 0, 0))
            return false;
        DWORD read = 0;
        if (available > 0 && !InternetReadFile(request, chunk.data() + filled,
                                               std::min(available, kChunkSize - filled), &read))
            return false;
        filled += read;
        const bool ended = read == 0;
        if (filled == kChunkSize || (ended && filled > 0)) {
            if (!sink(chunk.data(), filled))
                return false;
            filled = 0;
        }
        if (ended)
            return true;
    }
}

// The file being downloaded; removed again unless the download is kept.
class DownloadedFile {
public:
    explicit DownloadedFile(const wchar_t* path)
        : m_path(path), m_file(CreateFileW(path, GENERIC_WRITE, FILE_SHARE_WRITE, nullptr,
                                           CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr)) {}
    DownloadedFile(const DownloadedFile&) = delete;
    DownloadedFile& operator=(const DownloadedFile&) = delete;
    ~DownloadedFile() {
        if (m_file) {
            m_file.Reset();
            DeleteFileW(m_path);
        }
    }

    explicit operator bool() const { return static_cast<bool>(m_file); }
    bool Write(const char* data, DWORD size) {
        DWORD written = 0;
        return WriteFile(m_file.Get(), data, size, &written, nullptr) && written == size;
    }
    // Closes the file and leaves it in place.
    void Keep() { m_file.Reset(); }

private:
    const wchar_t* m_path;
    Veneer::UniqueHandle m_file;
};

} // namespace

DownloadClient::DownloadClient(StopRequested stopRequested, DownloadSettings settings)
    : m_stopRequested(std::move(stopRequested)), m_settings(settings) {}

int DownloadClient::DownloadText(Veneer::CString url, Veneer::CString* out) {
    const Limits limits(m_settings, m_stopRequested, m_settings.textDeadlineMs);
    const InternetHandle internet = OpenInternet();
    if (!internet)
        return kNoInternet;
    const std::optional<Request> opened = SendRequest(internet.Get(), Utf8(url), limits);
    if (!opened)
        return kFailed;
    const std::optional<ULONGLONG> length = ContentLength(opened->request.Get());
    if (length && *length > m_settings.textLimit)
        return kFailed;

    std::string body;
    const bool ended = ReadBody(opened->request.Get(), limits, [&](const char* data, DWORD size) {
        if (size > m_settings.textLimit - body.size())
            return false;
        body.append(data, size);
        return true;
    });
    // A body cut short of its announced length reads like a complete one.
    if (!ended || (length && *length != body.size()))
        return kFailed;
    *out = Text(body);
    return kSuccess;
}

int DownloadClient::DownloadFile(Veneer::CString url, Veneer::CString path, HWND notify) {
    const Limits limits(m_settings, m_stopRequested, m_settings.fileDeadlineMs);
    PostProgress(notify, 0);
    const InternetHandle internet = OpenInternet();
    if (!internet)
        return kNoInternet;
    PostProgress(notify, 2);
    const std::optional<Request> opened = SendRequest(internet.Get(), Utf8(url), limits);
    if (!opened)
        return kFailed;
    PostProgress(notify, 8);
    HINTERNET request = opened->request.Get();
    DeleteFileW(path.c_str());
    // An error page is never an archive.
    if (StatusCode(request) != HTTP_STATUS_OK)
        return kFailed;
    DownloadedFile file(path.c_str());
    if (!file)
        return kFailed;
    const std::optional<ULONGLONG> length = ContentLength(request);
    PostProgress(notify, 10);

    ULONGLONG received = 0;
    const bool ended = ReadBody(request, limits, [&](const char* data, DWORD size) {
        if (!file.Write(data, size))
            return false;
        received += size;
        if (length && *length >= kChunkSize)
            PostProgress(notify,
                         static_cast<int>(std::min<ULONGLONG>(100, 10 + 90 * received / *length)));
        return true;
    });
    if (!ended || (length && *length != received))
        return kFailed;
    file.Keep();
    PostProgress(notify, 100);
    return kSuccess;
}

void DownloadClient::PostProgress(HWND notify, int value) {
    if (!notify || value == m_lastProgress)
        return;
    PostMessageW(notify, kDownloadProgressMessage, 0, value);
    m_lastProgress = value;
}
