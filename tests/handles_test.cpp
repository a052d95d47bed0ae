// The owning types: each resource is released exactly once, and never while
// it is still held.

#include <veneer/Handles.h>

#include <gtest/gtest.h>

#include <windows.h>

#include <functional>
#include <utility>

namespace {

using Veneer::UniqueHandle;

// GetHandleInformation succeeds only on a handle that is open in this process, which shows whether
// the owner has closed the raw value.
bool IsOpen(HANDLE handle) {
    DWORD flags = 0;
    return GetHandleInformation(handle, &flags) != FALSE;
}

// A manual-reset, unsignalled, unnamed event, used only as a kernel handle that can be opened and
// closed.
HANDLE NewEvent() {
    return CreateEventW(nullptr, TRUE, FALSE, nullptr);
}

TEST(Handles, AKernelHandleIsClosedOnceAndOnlyWhenLetGo) {
    // act receives the raw value and the owner. openAfterAct is checked while the owner is still
    // in scope. In the "released" case openAfterScope is true, so the test closes the handle
    // itself.
    struct Case {
        const char* name;
        std::function<void(HANDLE raw, UniqueHandle& owner)> act;
        bool openAfterAct;   // while the owner still lives
        bool openAfterScope; // once the owner is gone
    };
    const Case cases[] = {
        {"held", [](HANDLE, UniqueHandle&) {}, true, false},
        {"reset to the same value", [](HANDLE raw, UniqueHandle& h) { h.Reset(raw); }, true, false},
        {"moved into itself",
         [](HANDLE, UniqueHandle& h) {
             // The alias stops the compiler from flagging a move of h into itself. The owner must
             // still hold the handle afterwards.
             UniqueHandle& alias = h;
             h = std::move(alias);
         },
         true, false},
        {"moved away",
         [](HANDLE, UniqueHandle& h) {
             // The new owner dies when the lambda returns, so the handle is already closed when
             // act comes back.
             UniqueHandle other(std::move(h));
             EXPECT_FALSE(h);
         },
         false, false},
        {"released", [](HANDLE raw, UniqueHandle& h) { EXPECT_EQ(h.Release(), raw); }, true, true},
        {"reset to another", [](HANDLE, UniqueHandle& h) { h.Reset(NewEvent()); }, false, false},
        {"handed to an out-parameter", [](HANDLE, UniqueHandle& h) { *h.Out() = nullptr; }, false,
         false},
    };
    for (const Case& c : cases) {
        const HANDLE raw = NewEvent();
        ASSERT_TRUE(raw) << c.name;
        {
            UniqueHandle owner(raw);
            c.act(raw, owner);
            EXPECT_EQ(IsOpen(raw), c.openAfterAct) << c.name;
        }
        EXPECT_EQ(IsOpen(raw), c.openAfterScope) << c.name;
        // Only "released" leaves the handle open after scope, and no owner holds it any more.
        if (c.openAfterScope)
            CloseHandle(raw);
    }
}

TEST(Handles, NullAndInvalidHandleValueBothMeanNone) {
    // Both values are normalised to an empty owner whose Get gives nullptr.
    for (const HANDLE none : {HANDLE{}, INVALID_HANDLE_VALUE}) {
        UniqueHandle owner(none);
        EXPECT_FALSE(owner);
        EXPECT_EQ(owner.Get(), nullptr);
    }
    // A failed snapshot, as the kernel reports it, owns nothing either.
    UniqueHandle snapshot;
    *snapshot.Out() = INVALID_HANDLE_VALUE;
    EXPECT_FALSE(snapshot);
}

TEST(Handles, ASelectedObjectIsDeselectedBeforeItIsDeleted) {
    // A memory DC starts with its own bitmap selected, and that bitmap must come back when the
    // selection ends.
    const Veneer::UniqueDC dc(CreateCompatibleDC(nullptr));
    ASSERT_TRUE(dc);
    const HGDIOBJ original = GetCurrentObject(dc.Get(), OBJ_BITMAP);
    Veneer::UniqueBitmap bitmap(CreateCompatibleBitmap(dc.Get(), 4, 4));
    ASSERT_TRUE(bitmap);
    {
        const Veneer::SelectedObject selected(dc.Get(), bitmap.Get());
        EXPECT_EQ(GetCurrentObject(dc.Get(), OBJ_BITMAP), bitmap.Get());
    }
    // Leaving scope put the original bitmap back, so bitmap is no longer selected anywhere.
    EXPECT_EQ(GetCurrentObject(dc.Get(), OBJ_BITMAP), original);
    // Only a bitmap that no DC holds can be deleted.
    EXPECT_TRUE(DeleteObject(bitmap.Release()));
}

// Counts its references the way a COM object does.
class CountedObject : public IUnknown {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** object) override {
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references; }
    ULONG STDMETHODCALLTYPE Release() override { return --references; }

    // Starts at zero. These objects live on the stack and are never deleted, so the count shows
    // only the balance of AddRef and Release.
    ULONG references = 0;
};

TEST(Handles, AComPointerGivesBackEveryReferenceItTook) {
    CountedObject first;
    CountedObject second;
    {
        Veneer::ComPtr<IUnknown> pointer;
        // Plays a callee that returns a referenced pointer through Out: first goes to 1 and the
        // pointer owns that reference.
        first.AddRef();
        *pointer.Out() = &first;
        // The test's own extra reference on first: 2 now. Out must release the one it owned, which
        // leaves 1.
        first.AddRef();
        second.AddRef();
        *pointer.Out() = &second; // gives back the first before taking the second
        EXPECT_EQ(first.references, 1u);
        // A move takes over the reference without an AddRef, so second stays at 1.
        Veneer::ComPtr<IUnknown> moved(std::move(pointer));
        EXPECT_FALSE(pointer);
        EXPECT_EQ(second.references, 1u);
    }
    EXPECT_EQ(first.references, 1u);
    // Only moved released second at scope end. The moved-from pointer had nothing to give back.
    EXPECT_EQ(second.references, 0u);
}

} // namespace
