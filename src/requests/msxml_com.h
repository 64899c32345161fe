// What both ways of reading a request through the platform's MSXML share:
// references that release themselves, strings, variants, the request's bytes
// as a byte array, a class looked up once, and the rules of the node tree
// that both keep.
#pragma once

#include <windows.h>
#include <objbase.h>
#include <oleauto.h>

#include <climits>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>

#include "platform/platform.h"

namespace vadrel::msxml {

// One reference to a COM object, released when the holder goes.
template <class T> class ComRef {
public:
    ComRef() = default;
    ~ComRef() { Reset(); }
    ComRef(ComRef &&other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
    ComRef &operator=(ComRef &&other) noexcept {
        if (this != &other) {
            Reset();
            object_ = std::exchange(other.object_, nullptr);
        }
        return *this;
    }
    ComRef(const ComRef &) = delete;
    ComRef &operator=(const ComRef &) = delete;

    T *get() const { return object_; }
    T *operator->() const { return object_; }
    // A second reference to the same object.
    ComRef Share() const {
        ComRef copy;
        if (object_) object_->AddRef();
        copy.object_ = object_;
        return copy;
    }
    explicit operator bool() const { return object_ != nullptr; }
    // For an out parameter: whatever was held is released first.
    T **Receive() {
        Reset();
        return &object_;
    }
    void **ReceiveVoid() { return reinterpret_cast<void **>(Receive()); }
    void Reset() {
        if (object_) std::exchange(object_, nullptr)->Release();
    }

private:
    T *object_ = nullptr;
};

class Bstr {
public:
    Bstr() = default;
    explicit Bstr(const wchar_t *text) : text_(SysAllocString(text)) {}
    ~Bstr() { SysFreeString(text_); }
    Bstr(const Bstr &) = delete;
    Bstr &operator=(const Bstr &) = delete;
    BSTR get() const { return text_; }
    BSTR *Receive() {
        SysFreeString(text_);
        text_ = nullptr;
        return &text_;
    }
    std::wstring_view View() const {
        return text_ ? std::wstring_view(text_, SysStringLen(text_)) : std::wstring_view();
    }

private:
    BSTR text_ = nullptr;
};

class Variant {
public:
    Variant() { VariantInit(&value_); }
    ~Variant() { VariantClear(&value_); }
    Variant(const Variant &) = delete;
    Variant &operator=(const Variant &) = delete;
    VARIANT &get() { return value_; }
    VARIANT *Receive() {
        VariantClear(&value_);
        return &value_;
    }

private:
    VARIANT value_;
};

// The bytes as a byte array, which the parsers decode by the declaration in
// front of them rather than as text already decoded. False when there is no
// memory for it.
inline bool HoldBytes(std::string_view bytes, Variant &source) {
    if (bytes.size() > ULONG_MAX) return false;
    SAFEARRAY *array = SafeArrayCreateVector(VT_UI1, 0, static_cast<ULONG>(bytes.size()));
    if (!array) return false;
    VARIANT &value = *source.Receive();
    value.vt = VT_ARRAY | VT_UI1;
    value.parray = array;  // the variant owns the array from here on
    void *data = nullptr;
    if (FAILED(SafeArrayAccessData(array, &data))) return false;
    if (!bytes.empty()) std::memcpy(data, bytes.data(), bytes.size());
    SafeArrayUnaccessData(array);
    return true;
}

// A component's class, looked up by the first of its names that the registry
// knows, and its class factory, both once: the registry does not change under
// a running host. A new object from COM's own CoCreateInstance asks the
// registry again each time, which costs more than a small parse (under Wine
// some milliseconds on a busy machine, each query a round trip to the Wine
// server); the factory that the component's library hands out makes one in
// a fraction of a microsecond. The library is kept loaded for as long as the
// driver is, and the factory never released, so neither goes while an object
// could still be made. Where the factory cannot be had, objects come from
// CoCreateInstance as before.
class ComponentClass {
public:
    ComponentClass(const wchar_t *preferred, const wchar_t *fallback) : names_{preferred, fallback} {}
    ComponentClass(const ComponentClass &) = delete;
    ComponentClass &operator=(const ComponentClass &) = delete;

    // A new object of the class, through the interface `iid`.
    HRESULT Create(REFIID iid, void **object);

private:
    // The class factory, or null; false when the class is not known.
    bool Find(CLSID &clsid, IClassFactory *&factory);

    const wchar_t *const names_[2];
    // Rule: guards the looked-up class and factory, for the lookup and the
    // copy only; objects are made outside it.
    platform::PlainLock lock_;
    bool known_ GUARDED_BY(lock_) = false;  // a failed lookup is tried again by the next call
    CLSID clsid_ GUARDED_BY(lock_){};
    IClassFactory *factory_ GUARDED_BY(lock_) = nullptr;  // never released
};

// Whether a text node holds only whitespace; such nodes are left out.
inline bool IsBlank(std::wstring_view text) {
    for (wchar_t c : text) {
        if (c != L' ' && c != L'\t' && c != L'\r' && c != L'\n') return false;
    }
    return true;
}

// Namespace declarations come first among an element's attributes, each
// group in document order: the same list that the other build's parser
// gives.
inline bool IsNamespaceDeclaration(std::wstring_view name) {
    return name == L"xmlns" || name.substr(0, 6) == L"xmlns:";
}

// Elements nest no deeper than this in a request that is loaded: the 6.0
// parser's own bound, set on every parser so that the same requests load on
// each.
inline constexpr long kDeepestElement = 256;

}  // namespace vadrel::msxml
