// Measures the window painting: how long one frame of the program's 340 × 250
// layered window (background image, one button, the temperature read-out) takes
// from the invalidation to the pixels handed to the system, next to a bare
// UpdateLayeredWindow of a ready bitmap of the same size; and whether 100,000
// paints leave GDI objects, handles or memory behind.
//   paint_benchmark [frames] [paints]
//
// The renderer rests 15 ms after every paint to cap its repaint rate. Here that
// rest is taken out of the library's import of Sleep, so that the figures are
// those of the drawing alone and 100,000 paints fit in minutes.

#include <veneer/CRect.h>
#include <veneer/Handles.h>
#include <veneer/MButton.h>
#include <veneer/MDialog.h>
#include <veneer/Manager.h>
#include "support/ImportHook.h"
#include "support/ProcessFigures.h"

#include <windows.h>
#include <objidl.h>
#include <gdiplus.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using Milliseconds = std::chrono::duration<double, std::milli>;
using Seconds = std::chrono::duration<double>;
using Veneer::CRect;

// The same width and height set the dialog's rectangle, the bare window's rectangle, the DIB and
// the pushed size, so both kinds of frame hand over the same number of pixels.
constexpr int kWidth = 340;
constexpr int kHeight = 250;
constexpr DWORD kRepaintPauseMs = 15;

// Counts each 15 ms Sleep that was swallowed; because the renderer rests once after each paint,
// its growth over a span of frames is printed as the paints the renderer saw.
std::atomic<long> g_skipped_pauses{0};
decltype(&Sleep) g_real_sleep = nullptr;

// Only a request of exactly 15 ms is dropped; any other duration, INFINITE included, goes on to
// g_real_sleep, the pointer handed to the ImportHook in main next to this replacement.
void WINAPI SleepWithoutRepaintPause(DWORD milliseconds) {
    if (milliseconds == kRepaintPauseMs) {
        ++g_skipped_pauses;
        return;
    }
    g_real_sleep(milliseconds);
}

// The program's window as the library draws it.
class BenchDialog : public Veneer::MDialog {
public:
    void InitUI(CRect) override {
        m_background = LoadBKImage(L"img_cpu_bkg5.png");
        SetLayeredWindow(1);
        EnableDrawInfo(1);
        if (auto* button = static_cast<Veneer::MButton*>(
                CreateControl(L"MButton", 1, CRect(138, 174, 202, 200), L"Heat", 1, 1)))
            m_button = button->SetImage(L"img_button.png", 4);
    }

    // One whole frame, from the invalidation to UpdateLayeredWindow.
    void Paint() {
        ::InvalidateRect(m_hwnd, nullptr, FALSE);
        ::UpdateWindow(m_hwnd);
    }

    // Both the background load and the button's SetImage must have returned nonzero, or main
    // measures nothing.
    bool Ready() const { return m_background && m_button; }

private:
    // The results of LoadBKImage and SetImage are kept only for Ready().
    BOOL m_background = FALSE;
    int m_button = 0;
};

// The same push as the renderer's last step, of a bitmap drawn once.
class BarePush {
public:
    // The memory DC and the DIB are made compatible with m_screen, which is built from a null
    // window.
    explicit BarePush(HWND window) : m_window(window), m_screen(nullptr) {
        m_dc.Reset(CreateCompatibleDC(m_screen.Get()));
        BITMAPINFO info{};
        // A positive height gives a bottom-up DIB of 32 bits per pixel.
        info.bmiHeader = {sizeof(BITMAPINFOHEADER), kWidth, kHeight, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
        void* bits = nullptr;
        m_bitmap.Reset(CreateDIBSection(m_screen.Get(), &info, DIB_RGB_COLORS, &bits, nullptr, 0));
        // On failure m_selected stays empty, so Ready() is false and main reports that nothing was
        // measured.
        if (!m_bitmap || !bits)
            return;
        auto* pixels = static_cast<std::uint32_t*>(bits);
        // The pixels are written once here, so Push only hands over a finished bitmap and times
        // nothing else.
        for (int i = 0; i < kWidth * kHeight; ++i)
            pixels[i] = 0xFE1A2030;
        // The selection is kept for the object's lifetime; m_selected is declared last, so it is
        // destroyed first and the bitmap leaves the DC before either is deleted.
        m_selected.emplace(m_dc.Get(), m_bitmap.Get());
    }

    bool Ready() const { return m_selected.has_value(); }

    void Push() {
        SIZE size{kWidth, kHeight};
        POINT source{0, 0};
        // With a constant alpha of 255 and AC_SRC_ALPHA, each pixel's own alpha decides the blend;
        // the null position leaves the window where it is.
        BLENDFUNCTION blend{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
        UpdateLayeredWindow(m_window, m_screen.Get(), nullptr, &size, m_dc.Get(), &source, 0,
                            &blend, ULW_ALPHA);
    }

private:
    HWND m_window;
    Veneer::WindowDC m_screen;
    Veneer::UniqueDC m_dc;
    Veneer::UniqueBitmap m_bitmap;
    std::optional<Veneer::SelectedObject> m_selected;
};

// A layered popup that only DefWindowProcW handles, so its contents come from BarePush alone.
class BareWindow {
public:
    explicit BareWindow(CRect rect) {
        WNDCLASSW windowClass{};
        windowClass.lpfnWndProc = DefWindowProcW;
        windowClass.hInstance = GetModuleHandleW(nullptr);
        windowClass.lpszClassName = L"PaintBenchmarkBareWindow";
        RegisterClassW(&windowClass);
        m_window = CreateWindowExW(WS_EX_LAYERED | WS_EX_TOPMOST | WS_EX_TOOLWINDOW,
                                   windowClass.lpszClassName, L"", WS_POPUP | WS_VISIBLE, rect.left,
                                   rect.top, rect.Width(), rect.Height(), nullptr, nullptr,
                                   windowClass.hInstance, nullptr);
    }
    BareWindow(const BareWindow&) = delete;
    BareWindow& operator=(const BareWindow&) = delete;
    // The window is destroyed only if CreateWindowExW returned one.
    ~BareWindow() {
        if (m_window)
            DestroyWindow(m_window);
    }
    HWND Get() const { return m_window; }

private:
    HWND m_window = nullptr;
};

// Takes every message waiting in this thread's queue without blocking and returns when the queue
// is empty.
void PumpMessages() {
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
}

// wall holds one duration in milliseconds per step; cpu is the process's CPU seconds, summed over
// all runs.
struct Times {
    std::vector<double> wall;
    double cpu = 0;
};

// The two kinds of frame take turns, so that both meet the same machine load.
template <class Frame, class Push>
void MeasureTurns(Frame frame, Push push, int frames, Times& frameTimes, Times& pushTimes) {
    // With 2000 frames there are 80 turns of 25 of each kind; with 60 they are 25, 25 and 10.
    constexpr int kTurn = 25;
    auto run = [](auto step, int count, Times& times) {
        // The CPU figure is the whole process's, so work on any other thread during the run counts
        // too.
        const double cpuStart = support::ProcessCpuSeconds();
        for (int i = 0; i < count; ++i) {
            const auto start = Clock::now();
            step(i);
            // GdiFlush makes batched GDI calls finish inside the timed step rather than in the
            // next one.
            GdiFlush();
            times.wall.push_back(Milliseconds(Clock::now() - start).count());
        }
        times.cpu += support::ProcessCpuSeconds() - cpuStart;
    };
    for (int done = 0; done < frames; done += kTurn) {
        const int count = std::min(kTurn, frames - done);
        run(frame, count, frameTimes);
        run(push, count, pushTimes);
        // Messages are pumped between turns, outside both timed runs.
        PumpMessages();
    }
}

void PrintTimes(const char* what, const Times& times) {
    const support::Spread spread = support::SpreadOf(times.wall);
    double sum = 0;
    for (const double value : times.wall)
        sum += value;
    const double count = static_cast<double>(times.wall.size());
    // The last column is CPU milliseconds per frame: 2 CPU seconds over 2000 frames prints 1.000.
    std::printf("  %-36s %7.3f %7.3f %7.3f %7.3f %11.3f\n", what, spread.min, spread.median,
                sum / count, spread.max, times.cpu * 1e3 / count);
}

// atoi gives 0 for text that is not a number, so "abc", "0" and "-5" all fall back.
int ArgumentOr(int argc, char** argv, int index, int fallback) {
    if (argc <= index)
        return fallback;
    const int value = std::atoi(argv[index]);
    return value > 0 ? value : fallback;
}

} // namespace

int main(int argc, char** argv) {
    const int frames = ArgumentOr(argc, argv, 1, 2000);
    const int paints = ArgumentOr(argc, argv, 2, 100000);

    // The hook stays in place for all of main, from before the dialog exists until after it is
    // destroyed.
    const support::ImportHook pause("kernel32.dll", "Sleep", &SleepWithoutRepaintPause,
                                    g_real_sleep);
    if (!pause.Installed()) {
        std::printf("Veneer.dll imports no Sleep: the repaint pause cannot be taken out\n");
        return 1;
    }

    // GDI+ is started before the dialog is built and stopped only after the dialog's window is
    // destroyed.
    Veneer::Manager::SetInstance(GetModuleHandleW(nullptr));
    Veneer::Manager::InitGdiplus();
    int status = 0;
    {
        // The two windows lie at 100–350 and 400–650 vertically, so neither covers the other.
        BenchDialog dialog;
        dialog.Create(nullptr, L"DIGITAL", WS_POPUP | WS_VISIBLE, WS_EX_TOOLWINDOW | WS_EX_TOPMOST,
                      CRect(1200, 100, 1200 + kWidth, 100 + kHeight));
        BareWindow bare(CRect(1200, 400, 1200 + kWidth, 400 + kHeight));
        BarePush push(bare.Get());
        if (!dialog.GetSafeHwnd() || !dialog.Ready() || !bare.Get() || !push.Ready()) {
            std::printf("The windows or the skin images are missing: nothing measured\n");
            status = 1;
        } else {
            // Messages from the windows' creation are handled before anything is timed.
            PumpMessages();
            float temperature = 40.0f;
            auto frame = [&](int i) {
                // The read-out changes every frame and cycles through 40 to 89: frame 0 shows 40,
                // frame 49 shows 89, frame 50 shows 40 again.
                Veneer::Manager::SetCPUTemp(temperature + static_cast<float>(i % 50));
                dialog.Paint();
            };
            auto bareFrame = [&](int) {
                push.Push();
            };
            // Fifty untimed pairs run before the measurement.
            for (int i = 0; i < 50; ++i) {
                frame(i);
                bareFrame(i);
            }

            Times frameTimes;
            Times pushTimes;
            // Only the renderer calls the hooked Sleep, so bare pushes add nothing to this
            // difference.
            const long pausesBefore = g_skipped_pauses.load();
            MeasureTurns(frame, bareFrame, frames, frameTimes, pushTimes);
            const long paintsSeen = g_skipped_pauses.load() - pausesBefore;
            std::printf("One frame of a %d x %d layered window (background image, one button, the\n"
                        "read-out), without the 15 ms repaint pause; %d frames of each kind,\n"
                        "taking turns (%ld paints seen by the renderer)\n",
                        kWidth, kHeight, frames, paintsSeen);
            std::printf("  %-36s %7s %7s %7s %7s %11s\n", "ms per frame", "min", "median", "mean",
                        "max", "process CPU");
            PrintTimes("renderer frame (invalidate + paint)", frameTimes);
            PrintTimes("bare UpdateLayeredWindow", pushTimes);
            const double frameMedian = support::SpreadOf(frameTimes.wall).median;
            const double pushMedian = support::SpreadOf(pushTimes.wall).median;
            // A 0.60 ms frame median against a 0.25 ms push median prints 2.40 x.
            std::printf("  %-36s %.2f x the bare push (goal: at most 3 x)\n", "median frame",
                        frameMedian / pushMedian);
            std::printf("  %-36s %.3f ms (goal: at most 1 ms)\n\n", "median frame", frameMedian);
            std::fflush(stdout);

            // The leak check compares the growth over the first 1000 paints with the growth over
            // the rest; with paints at or below 1000 the second span is empty.
            const int early = std::min(1000, paints);
            const support::Sample start = support::TakeSample();
            const auto wallStart = Clock::now();
            for (int i = 0; i < early; ++i) {
                frame(i);
                // Messages are pumped at i = 0, 100, 200 and so on, so the queue cannot fill
                // during the long run.
                if (i % 100 == 0)
                    PumpMessages();
            }
            const support::Sample afterEarly = support::TakeSample();
            // i carries on from early, so the read-out's sequence carries on unbroken.
            for (int i = early; i < paints; ++i) {
                frame(i);
                if (i % 100 == 0)
                    PumpMessages();
            }
            const support::Sample end = support::TakeSample();
            std::printf("%d paints of the same window in %.1f s (goal: flat after the first %d)\n",
                        paints, Seconds(Clock::now() - wallStart).count(), early);
            const std::string earlyText = std::to_string(early);
            // The count is turned into a string that lives past the call, so its c_str() pointer
            // stays valid while PrintGrowth uses it.
            support::PrintGrowth(earlyText.c_str(), start, afterEarly, end);
        }
        // The dialog's window goes before GDI+ is shut down; push and bare are destroyed at the
        // end of the block in reverse order, so the DIB leaves its DC before the bare window is
        // destroyed.
        dialog.DestroyWindow();
        Veneer::Manager::UnInitGdiplus();
    }
    return status;
}
