/*
 * Swaps one entry of Veneer.dll's import address table for a test's function while an ImportHook
 * lives. The constructor finds the named module among the import descriptors, then walks that
 * module's name entries in step with its address slots. On a match it keeps the slot and its old
 * pointer, hands the old pointer back through original and writes the replacement; the destructor
 * writes the old pointer back.
 */
#pragma once

#include <windows.h>

#include <cstring>

namespace support {

// Puts a function of the test in place of one that Veneer.dll imports, for the
// life of the object, so that a test sees the library's calls into the system.
class ImportHook {
public:
    template <class Function>
    ImportHook(const char* module, const char* name, Function replacement, Function& original) {
        auto* base = reinterpret_cast<BYTE*>(GetModuleHandleW(L"Veneer.dll"));
        const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(
            base + reinterpret_cast<const IMAGE_DOS_HEADER*>(base)->e_lfanew);
        const IMAGE_DATA_DIRECTORY& imports =
            nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
        for (auto* library =
                 reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(base + imports.VirtualAddress);
             library->Name != 0 && !m_slot; ++library) {
            if (_stricmp(reinterpret_cast<const char*>(base + library->Name), module) != 0)
                continue;
            auto* names = reinterpret_cast<IMAGE_THUNK_DATA*>(base + library->OriginalFirstThunk);
            auto* slots = reinterpret_cast<IMAGE_THUNK_DATA*>(base + library->FirstThunk);
            // OriginalFirstThunk holds the names and FirstThunk the bound addresses at the same
            // index, so both advance together.
            for (; names->u1.AddressOfData != 0; ++names, ++slots) {
                // Imports by ordinal carry no name to compare, so they are skipped.
                if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal))
                    continue;
                const auto* byName =
                    reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData);
                if (std::strcmp(reinterpret_cast<const char*>(byName->Name), name) == 0) {
                    m_slot = reinterpret_cast<void**>(&slots->u1.Function);
                    break;
                }
            }
        }
        // When nothing matches, original is left untouched and Installed reports false.
        if (!m_slot)
            return;
        m_original = *m_slot;
        original = reinterpret_cast<Function>(m_original);
        Write(reinterpret_cast<void*>(replacement));
    }
    ImportHook(const ImportHook&) = delete;
    ImportHook& operator=(const ImportHook&) = delete;
    ~ImportHook() {
        if (m_slot)
            Write(m_original);
    }

    bool Installed() const { return m_slot != nullptr; }

private:
    void Write(void* function) {
        DWORD protection = 0;
        // The slot's page may be read-only, so it is made writable for the write and its old
        // protection is restored afterwards.
        VirtualProtect(m_slot, sizeof(void*), PAGE_READWRITE, &protection);
        *m_slot = function;
        VirtualProtect(m_slot, sizeof(void*), protection, &protection);
    }

    void** m_slot = nullptr;
    void* m_original = nullptr;
};

} // namespace support
