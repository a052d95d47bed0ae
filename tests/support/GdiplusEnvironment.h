#pragma once

#include <windows.h>
#include <objidl.h>
#include <gdiplus.h>

#include <gtest/gtest.h>

#include <utility>

namespace support {

// GDI+ for the whole test program, as the program starts it once for its life.
class GdiplusEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        const Gdiplus::GdiplusStartupInput input;
        ASSERT_EQ(Gdiplus::GdiplusStartup(&m_token, &input, nullptr), Gdiplus::Ok);
    }
    void TearDown() override { Shutdown(); }
    // Ends GDI+ early, for a test of what a program still does after that.
    void Shutdown() {
        if (m_token != 0)
            Gdiplus::GdiplusShutdown(std::exchange(m_token, 0));
    }

private:
    ULONG_PTR m_token = 0;
};

// Registers the environment; a test program calls it once at namespace scope.
inline ::testing::Environment* StartGdiplusForAllTests() {
    return ::testing::AddGlobalTestEnvironment(new GdiplusEnvironment);
}

} // namespace support
