#pragma once

// Plain GET requests of complete URLs over the system's internet library, for the
// version files (into a string) and the update archives (into a file). Synchronous:
// meant for the device worker thread, which it never holds for long, because every
// step is bounded by a time-out and the whole by a deadline, and it gives up between
// reads once its owner asks it to stop.

#include <veneer/CString.h>

#include <windows.h>

#include <cstddef>
#include <functional>
#include <optional>

// Posted to the notified window with wParam 0 and the progress (0 to 100) as lParam.
// The main window shares it with its tray callback, whose mouse codes are all above 100.
inline constexpr UINT kDownloadProgressMessage = 0x69A;

struct DownloadSettings {
    // Each one bounds a single wait of the connection: connecting, sending the
    // request, and any wait for the answer or for more of its body.
    DWORD connectTimeoutMs = 10'000;
    DWORD sendTimeoutMs = 10'000;
    DWORD receiveTimeoutMs = 10'000;
    // The whole of one download, from its start to its last byte.
    DWORD fileDeadlineMs = 10 * 60'000;
    DWORD textDeadlineMs = 20'000;
    // A text body larger than this is not read into memory: the download fails.
    std::size_t textLimit = 64 * 1024;
};

class DownloadClient {
public:
    // Asked before the request and between reads; true ends the download as failed.
    using StopRequested = std::function<bool()>;

    // Results of both downloads.
    static constexpr int kSuccess = 1;
    static constexpr int kNoInternet = 0; // the internet library could not be opened
    static constexpr int kFailed = -1;

    explicit DownloadClient(StopRequested stopRequested = {}, DownloadSettings settings = {});

    // The body of the answer, whatever its status, as UTF-8 text up to its first
    // zero byte. *out is replaced only on success.
    int DownloadText(Veneer::CString url, Veneer::CString* out);
    // The body of a 200 answer, written to path; progress goes to notify when it is
    // not null. A file already at path is left alone until the server has answered,
    // and deleted then; a failure from there on leaves no file at path.
    int DownloadFile(Veneer::CString url, Veneer::CString path, HWND notify);

private:
    void PostProgress(HWND notify, int value);

    StopRequested m_stopRequested;
    DownloadSettings m_settings;
    // The last value posted to any window, none before the first post; a value equal
    // to it is not posted again.
    std::optional<int> m_lastProgress;
};
