#pragma once

#include <veneer/VeneerApi.h>

#include <windows.h>
#include <ole2.h>

#include <vector>

namespace Veneer {

// The library's OLE drop target: accepts the clipboard formats it was given
// and hands a dropped medium to OnDrop. It lives inside its owner (the
// renderer), so its reference count never deletes it; the owner revokes the
// registration while its window still exists, because OLE keeps references to
// a registered target until then.
class VENEER_API CIDropTarget : public IDropTarget {
public:
    CIDropTarget();
    CIDropTarget(const CIDropTarget&) = delete;
    CIDropTarget& operator=(const CIDropTarget&) = delete;
    virtual ~CIDropTarget();

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;
    // The effect answered is copy when the data offers one of our formats and
    // the source allows copying (move when only moving is allowed), else none.
    HRESULT STDMETHODCALLTYPE DragEnter(IDataObject* data, DWORD keys, POINTL point,
                                        DWORD* effect) override;
    HRESULT STDMETHODCALLTYPE DragOver(DWORD keys, POINTL point, DWORD* effect) override;
    HRESULT STDMETHODCALLTYPE DragLeave() override;
    HRESULT STDMETHODCALLTYPE Drop(IDataObject* data, DWORD keys, POINTL point,
                                   DWORD* effect) override;
    // The medium belongs to the caller, which releases it afterwards.
    virtual bool OnDrop(FORMATETC* format, STGMEDIUM& medium, DWORD* effect);

    void AddSuportedFormat(const FORMATETC& format);
    void SetTargetWnd(HWND window);

    // Registers this object as the window's drop target (the window's thread
    // must have initialised OLE). Registering again for the same window keeps
    // the one registration; another window first loses ours.
    bool Register(HWND window);
    // Withdraws the registration, giving back OLE's references; harmless when
    // there is none or the window is already gone.
    void Revoke();

protected:
    // The index in m_formats of the first of our formats that data offers, or -1.
    int FindFormat(IDataObject* data) const;

    LONG m_refs;
    HWND m_target_wnd;
    std::vector<FORMATETC> m_formats;
    // The first accepted format of the data being dragged over us, if any.
    int m_accepted_format;
    // The window we are registered for, if any.
    HWND m_registered_wnd;
};

} // namespace Veneer
