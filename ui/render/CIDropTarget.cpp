/*
 * Implements an OLE drop target that accepts a drag when the data object offers any format
 * registered through AddSuportedFormat. DragEnter finds and remembers the first matching format.
 * DragOver reuses that result, because it gets no data object. DragLeave and Drop forget it. Drop
 * asks the data object again, fetches the medium and hands it to the virtual OnDrop, which tells
 * whether it used the data. Register and Revoke bind the object to one window at a time, and the
 * destructor revokes.
 */
#include <veneer/CIDropTarget.h>

namespace Veneer {

namespace {

// Copy is preferred over move. For example, COPY|MOVE gives COPY, MOVE alone gives MOVE, and a
// drag that allows neither gives NONE. Refusal always gives NONE.
DWORD ChosenEffect(bool accepted, DWORD allowed) {
    if (!accepted)
        return DROPEFFECT_NONE;
    if (allowed & DROPEFFECT_COPY)
        return DROPEFFECT_COPY;
    return allowed & DROPEFFECT_MOVE ? DROPEFFECT_MOVE : DROPEFFECT_NONE;
}

} // namespace

CIDropTarget::CIDropTarget()
    : m_refs(1), m_target_wnd(nullptr), m_accepted_format(-1), m_registered_wnd(nullptr) {}

CIDropTarget::~CIDropTarget() {
    Revoke();
}

HRESULT STDMETHODCALLTYPE CIDropTarget::QueryInterface(REFIID iid, void** object) {
    if (!object)
        return E_POINTER;
    if (iid == IID_IUnknown || iid == IID_IDropTarget) {
        *object = static_cast<IDropTarget*>(this);
        AddRef();
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

// The count is kept for OLE's bookkeeping only: the owner decides the lifetime.
ULONG STDMETHODCALLTYPE CIDropTarget::AddRef() {
    return static_cast<ULONG>(InterlockedIncrement(&m_refs));
}

ULONG STDMETHODCALLTYPE CIDropTarget::Release() {
    return static_cast<ULONG>(InterlockedDecrement(&m_refs));
}

HRESULT STDMETHODCALLTYPE CIDropTarget::DragEnter(IDataObject* data, DWORD, POINTL, DWORD* effect) {
    if (!effect)
        return E_INVALIDARG;
    // The index is kept so that DragOver, which sees no data object, can give the same answer.
    m_accepted_format = FindFormat(data);
    *effect = ChosenEffect(m_accepted_format >= 0, *effect);
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CIDropTarget::DragOver(DWORD, POINTL, DWORD* effect) {
    if (!effect)
        return E_INVALIDARG;
    *effect = ChosenEffect(m_accepted_format >= 0, *effect);
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CIDropTarget::DragLeave() {
    m_accepted_format = -1;
    return S_OK;
}

// The data handed to Drop is asked again: it is what counts, whatever was
// dragged over us before.
HRESULT STDMETHODCALLTYPE CIDropTarget::Drop(IDataObject* data, DWORD, POINTL, DWORD* effect) {
    if (!effect)
        return E_INVALIDARG;
    m_accepted_format = -1;
    const int index = FindFormat(data);
    const DWORD chosen = ChosenEffect(index >= 0, *effect);
    *effect = DROPEFFECT_NONE;
    if (chosen == DROPEFFECT_NONE)
        return S_OK;
    FORMATETC format = m_formats[static_cast<std::size_t>(index)];
    STGMEDIUM medium{};
    if (data->GetData(&format, &medium) != S_OK)
        return S_OK;
    // OnDrop may write *effect itself. A true result replaces it with the chosen effect, and a
    // false one keeps whatever OnDrop left there.
    if (OnDrop(&format, medium, effect))
        *effect = chosen;
    ReleaseStgMedium(&medium);
    return S_OK;
}

// The base accepts nothing: without an override, every drop ends with DROPEFFECT_NONE.
bool CIDropTarget::OnDrop(FORMATETC*, STGMEDIUM&, DWORD*) {
    return false;
}

void CIDropTarget::AddSuportedFormat(const FORMATETC& format) {
    m_formats.push_back(format);
}

void CIDropTarget::SetTargetWnd(HWND window) {
    m_target_wnd = window;
}

bool CIDropTarget::Register(HWND window) {
    // Registering the same live window again is a no-op. Any other call first drops the old
    // registration, so at most one window is registered.
    if (window && window == m_registered_wnd && IsWindow(window))
        return true;
    Revoke();
    if (!window || FAILED(RegisterDragDrop(window, this)))
        return false;
    m_registered_wnd = window;
    return true;
}

void CIDropTarget::Revoke() {
    // The member is cleared before the system call, so a second Revoke does nothing.
    const HWND window = m_registered_wnd;
    m_registered_wnd = nullptr;
    if (window && IsWindow(window))
        RevokeDragDrop(window);
}

int CIDropTarget::FindFormat(IDataObject* data) const {
    // Formats are tried in the order they were added, and the first the data object can supply
    // wins. A null data object, or no registered formats, gives -1.
    for (std::size_t i = 0; data && i < m_formats.size(); ++i) {
        FORMATETC format = m_formats[i];
        if (data->QueryGetData(&format) == S_OK)
            return static_cast<int>(i);
    }
    return -1;
}

} // namespace Veneer
