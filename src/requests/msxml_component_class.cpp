#include <windows.h>
#include <objbase.h>

#include "requests/msxml_com.h"

namespace vadrel::msxml {
namespace {

using TGetClassObject = HRESULT(WINAPI *)(REFCLSID, REFIID, void **);

// The factory of an in-process class from its own library, as the registry
// names it; null where any step fails.
IClassFactory *FactoryOf(const CLSID &clsid) {
    wchar_t guid[64];
    if (StringFromGUID2(clsid, guid, 64) == 0) return nullptr;
    const std::wstring key = std::wstring(L"CLSID\\") + guid + L"\\InprocServer32";
    wchar_t library[MAX_PATH];
    DWORD size = sizeof library;
    // A value of the expanding kind comes back expanded.
    if (RegGetValueW(HKEY_CLASSES_ROOT, key.c_str(), nullptr, RRF_RT_REG_SZ, nullptr, library, &size) != ERROR_SUCCESS)
        return nullptr;
    // Loaded for good: the factory lives in it.
    HMODULE module = LoadLibraryW(library);
    if (!module) return nullptr;
    // Through a function type of no arguments, which any function pointer
    // converts to and from without a warning.
    auto getClassObject =
        reinterpret_cast<TGetClassObject>(reinterpret_cast<void (*)()>(GetProcAddress(module, "DllGetClassObject")));
    IClassFactory *factory = nullptr;
    if (!getClassObject || FAILED(getClassObject(clsid, IID_IClassFactory, reinterpret_cast<void **>(&factory))))
        return nullptr;
    return factory;
}

}  // namespace

bool ComponentClass::Find(CLSID &clsid, IClassFactory *&factory) {
    platform::Hold<platform::PlainLock> hold(lock_);
    if (!known_) {
        for (const wchar_t *progId : names_) {
            if (SUCCEEDED(CLSIDFromProgID(progId, &clsid_))) {
                known_ = true;
                factory_ = FactoryOf(clsid_);
                break;
            }
        }
    }
    clsid = clsid_;
    factory = factory_;
    return known_;
}

HRESULT ComponentClass::Create(REFIID iid, void **object) {
    *object = nullptr;
    CLSID clsid;
    IClassFactory *factory = nullptr;
    if (!Find(clsid, factory)) return REGDB_E_CLASSNOTREG;
    if (factory) return factory->CreateInstance(nullptr, iid, object);
    return CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, iid, object);
}

}  // namespace vadrel::msxml
