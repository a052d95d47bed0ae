/*
 * Base object defaults: IsClass compares GetClassNameW with a given name, and because the base
 * name is null, IsClass stays FALSE until a subclass supplies a name.
 */
#include <veneer/MObject.h>

#include <cwchar>

namespace Veneer {

MObject::~MObject() = default;

BOOL MObject::IsClass(const wchar_t* name) {
    const wchar_t* own = GetClassNameW();
    return own && name && std::wcscmp(own, name) == 0;
}

const wchar_t* MObject::GetClassNameW() {
    return nullptr;
}

const wchar_t* MObject::GetObjectClass() {
    return nullptr;
}

const wchar_t* MObject::BaseObjectClassName() {
    return nullptr;
}

LRESULT MObject::OnBaseMessage(UINT, UINT, WPARAM, LPARAM) {
    return 0;
}

LRESULT MObject::OnControlUpdate(CRect, int, MControl*) {
    return 0;
}

} // namespace Veneer
