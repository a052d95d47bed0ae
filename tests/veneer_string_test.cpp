/*
 * Tests the library's wide string and rectangle types with GoogleTest. The string tests show that
 * copies share one buffer until one is written, and that assignment, moving and appending from a
 * string itself or from a sharer leave the right text. They also check that a null source raises
 * E_POINTER, that an impossible length raises E_OUTOFMEMORY, that strings pass into and out of
 * Manager, and that comparison goes by code unit. Leaks are caught by counting used C runtime heap
 * blocks before and after each case. The geometry test shows that rectangles exclude their right
 * and bottom edges.
 */
#include <veneer/CException.h>
#include <veneer/CRect.h>
#include <veneer/CString.h>
#include <veneer/Manager.h>
#include "support/VeneerPrinters.h"

#include <gtest/gtest.h>

#include <malloc.h>

#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <string>

using Veneer::CException;
using Veneer::CPoint;
using Veneer::CRect;
using Veneer::CSize;
using Veneer::CString;
using Veneer::Manager;

namespace {

// Builds from pointer and length rather than from c_str alone, so embedded nulls such as the one
// in L"x\0y" are kept in the comparison.
std::wstring Text(const CString& s) {
    return {s.c_str(), s.GetLength()};
}

TEST(VeneerString, CopiesShareOneBufferUntilOneOfThemChanges) {
    CString original(L"Thermo");
    CString copy = original;
    // Equal c_str pointers are how these tests observe that two strings share one buffer.
    EXPECT_EQ(copy.c_str(), original.c_str());

    // Writing through the copy must leave the original's shared buffer untouched.
    copy += L"link";
    EXPECT_EQ(Text(original), L"Thermo");
    EXPECT_EQ(Text(copy), L"Thermolink");

    // The sole owner of a buffer may grow it in place, also from itself.
    copy += copy;
    EXPECT_EQ(Text(copy), L"ThermolinkThermolink");

    CString moved = std::move(copy);
    EXPECT_EQ(moved.GetLength(), 20u);
    // A moved-from string is empty, and its c_str still yields an empty terminated string;
    // EXPECT_STREQ would fail on a null pointer.
    EXPECT_TRUE(copy.IsEmpty());
    EXPECT_STREQ(copy.c_str(), L"");

    // A default-constructed string in the middle adds nothing to the concatenation.
    EXPECT_EQ(Text(CString(L"a") + CString() + L"b"), L"ab");
    // The length constructor copies all 3 units, the embedded null included.
    EXPECT_EQ(Text(CString(L"x\0y", 3)), std::wstring(L"x\0y", 3));
}

// Blocks in use on the C runtime's heap, which both sides of the library share.
std::size_t BlocksInUse() {
    std::size_t used = 0;
    _HEAPINFO entry{};
    // Walks every heap entry until _heapwalk stops returning _HEAPOK, counting only the entries in
    // use.
    while (_heapwalk(&entry) == _HEAPOK) {
        if (entry._useflag == _USEDENTRY)
            ++used;
    }
    return used;
}

// Each case runs twice: with s as the only owner, and with a witness copy sharing its buffer. The
// heap count must come back to its starting value, so no case keeps or loses a reference.
TEST(VeneerString, SurvivesAssignmentAndAppendingFromItselfAndFromStringsSharingItsBuffer) {
    // Longer than any small-string buffer, so that the text has a block of its own.
    const std::wstring text = L"Thermolink temperature display";
    struct Case {
        const char* name;
        std::function<void(CString& s)> apply;
        std::wstring expected;
    };
    const Case cases[] = {
        {"copied from itself",
         [](CString& s) {
             const CString& same = s;
             s = same;
         },
         text},
        {"copied from a string sharing its buffer",
         [](CString& s) {
             const CString alias = s;
             s = alias;
         },
         text},
        {"copied from a moved-from string",
         [](CString& s) {
             // The move empties alias before it is assigned, so s must end up empty and not with
             // the old text.
             CString alias = s;
             const CString taken = std::move(alias);
             s = alias;
         },
         L""},
        {"moved from itself",
         [](CString& s) {
             CString& same = s;
             s = std::move(same);
         },
         text},
        {"moved from a string sharing its buffer",
         [](CString& s) {
             CString alias = s;
             s = std::move(alias);
         },
         text},
        {"moved from a moved-from string",
         [](CString& s) {
             CString alias = s;
             const CString taken = std::move(alias);
             s = std::move(alias);
         },
         L""},
        {"appended to itself", [](CString& s) { s += s; }, text + text},
        {"appended a string sharing its buffer",
         [](CString& s) {
             const CString alias = s;
             s += alias;
         },
         text + text},
        {"joined with itself", [](CString& s) { s = s + s; }, text + text},
    };
    for (const Case& c : cases) {
        // Alone the string owns its buffer; beside a copy taken before, it shares it.
        for (const bool witnessed : {false, true}) {
            SCOPED_TRACE(testing::Message() << c.name << (witnessed ? ", beside a copy" : ""));
            // Taken after SCOPED_TRACE, so the trace's own allocations are counted both here and
            // at the final check.
            const std::size_t before = BlocksInUse();
            {
                CString s(text.c_str());
                std::optional<CString> witness;
                if (witnessed)
                    witness = s;
                c.apply(s);
                EXPECT_EQ(Text(s), c.expected);
                if (witness) {
                    EXPECT_EQ(Text(*witness), text);
                    // s may still point at the witness's buffer only when its text did not change.
                    // For example, "appended to itself" with a witness must move to a new buffer,
                    // because the old one still holds the witness's text.
                    EXPECT_EQ(s.c_str() == witness->c_str(), c.expected == text);
                }
            }
            // Every reference taken was given back, so the buffer and its text are freed
            // (a failed check above adds blocks of its own).
            EXPECT_EQ(BlocksInUse(), before);
        }
    }
    // Checks the whole heap's consistency, which catches a double free or an overrun that the
    // block counts alone would miss.
    EXPECT_EQ(_heapchk(), _HEAPOK);
}

// Every null source, whether given as text, with a length (0 included), as an append or as a
// library argument, must throw CException carrying E_POINTER, caught here in the caller.
TEST(VeneerString, ANullSourceRaisesTheLibraryExceptionInTheCaller) {
    const std::pair<const char*, std::function<void()>> cases[] = {
        {"text",
         [] {
             CString s(static_cast<const wchar_t*>(nullptr));
         }},
        {"text and length 0",
         [] {
             CString s(nullptr, 0);
         }},
        {"text and length 3",
         [] {
             CString s(nullptr, 3);
         }},
        {"appended",
         [] {
             CString(L"a") += static_cast<const wchar_t*>(nullptr);
         }},
        {"argument of the library",
         [] {
             Manager::SetFontName(static_cast<const wchar_t*>(nullptr));
         }},
    };
    for (const auto& [name, make] : cases) {
        SCOPED_TRACE(name);
        try {
            make();
            ADD_FAILURE() << "no exception";
        } catch (const CException& e) {
            EXPECT_EQ(e.GetError(), E_POINTER);
        }
    }
    // The rejected argument left the library's font name at Arial.
    EXPECT_EQ(Text(Manager::GetFontName()), L"Arial");
}

TEST(VeneerString, AFailedAllocationRaisesOutOfMemory) {
    const std::size_t lengths[] = {
        std::numeric_limits<std::size_t>::max(),      // beyond what a string can hold
        std::numeric_limits<std::size_t>::max() >> 4, // 2^61 bytes: no 64-bit process has them
    };
    for (std::size_t length : lengths) {
        SCOPED_TRACE(length);
        try {
            // Neither length can be allocated, so both must fail with E_OUTOFMEMORY rather than
            // with another error.
            CString s(L"x", length);
            ADD_FAILURE() << "no exception";
        } catch (const CException& e) {
            EXPECT_EQ(e.GetError(), E_OUTOFMEMORY);
        }
    }
}

TEST(VeneerString, CrossesTheLibraryBoundaryInBothDirections) {
    {
        CString made(L"Open Sans");
        Manager::SetFontName(made);
        // The library keeps a reference to the caller's buffer instead of storing separate text.
        EXPECT_EQ(Manager::GetFontName().c_str(), made.c_str());
    }
    // The program's copy is gone; the library's is still whole.
    EXPECT_EQ(Text(Manager::GetFontName()), L"Open Sans");

    CString kept = Manager::GetFontName();
    Manager::SetFontName(L"Arial");
    // The library dropped its reference; the program's outlives it.
    EXPECT_EQ(Text(kept), L"Open Sans");
    // Drops the program's last reference before the heap check, so the freed buffer is included in
    // the check.
    kept = CString();
    EXPECT_EQ(_heapchk(), _HEAPOK);
}

// Ordering goes by code unit value, so "Z" (0x5A) sorts before "a" (0x61). A string with an
// embedded null sorts after its shorter prefix.
TEST(VeneerString, ComparesAndOrdersCodeUnitByCodeUnit) {
    struct Case {
        CString a, b;
        std::strong_ordering expected;
    };
    const Case cases[] = {
        {L"", CString(), std::strong_ordering::equal},
        {L"abc", L"abc", std::strong_ordering::equal},
        {L"abc", L"abd", std::strong_ordering::less},
        {L"ab", L"a", std::strong_ordering::greater},
        {L"Z", L"a", std::strong_ordering::less},
        {CString(L"a\0b", 3), L"a", std::strong_ordering::greater},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << '"' << c.a.c_str() << "\" vs \"" << c.b.c_str() << '"');
        EXPECT_EQ(c.a <=> c.b, c.expected);
        EXPECT_EQ(c.a == c.b, c.expected == std::strong_ordering::equal);
    }

    // Keys are CString, and the literals convert implicitly, both when the map is built and in
    // at().
    std::map<CString, int> byName{{L"b", 2}, {L"a", 1}};
    EXPECT_EQ(byName.at(L"a"), 1);
    EXPECT_EQ(Text(byName.begin()->first), L"a");
}

TEST(VeneerGeometry, RectanglesExcludeTheirRightAndBottomEdges) {
    // From a point and a size: right = 10 + 30 = 40 and bottom = 20 + 40 = 60.
    const CRect rect(CPoint(10, 20), CSize(30, 40));
    EXPECT_EQ(rect, CRect(10, 20, 40, 60));
    EXPECT_EQ(rect.Width(), 30);
    EXPECT_EQ(rect.Height(), 40);

    // 39 and 59 are the last columns and rows inside; 40 and 60 lie on the excluded edges.
    const std::pair<CPoint, bool> points[] = {
        {{10, 20}, true},  {{39, 59}, true}, {{40, 59}, false},
        {{39, 60}, false}, {{9, 20}, false}, {{10, 19}, false},
    };
    for (const auto& [point, inside] : points) {
        SCOPED_TRACE(testing::Message() << point.x << ',' << point.y);
        EXPECT_EQ(rect.PtInRect(point), inside);
    }

    // A rectangle is empty when its width or height is zero or negative; {5,5,4,10} has width -1.
    const std::pair<CRect, bool> rects[] = {
        {{0, 0, 0, 0}, true}, {{0, 0, 1, 0}, true}, {{5, 5, 4, 10}, true}, {{0, 0, 1, 1}, false}};
    for (const auto& [r, empty] : rects) {
        SCOPED_TRACE(testing::Message()
                     << r.left << ',' << r.top << ',' << r.right << ',' << r.bottom);
        EXPECT_EQ(r.IsRectEmpty(), empty);
    }

    CRect moved = rect;
    // Offsets shift both corners: left 10 - 10 = 0, top 20 + 5 = 25.
    moved.OffsetRect(-10, 5);
    EXPECT_EQ(moved, CRect(0, 25, 30, 65));
}

} // namespace
