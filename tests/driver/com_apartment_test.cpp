// A host's own component services (COM) on its threads. The driver
// initialises them on the registering thread and undoes that at the release,
// but only on a thread where it did so itself: a host thread that set up COM
// on its own and releases a device registered elsewhere must find its COM
// working afterwards, whichever apartment it chose.
#include <objbase.h>
#include <windows.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <utility>

#include "../crash/hang_guard.h"
#include "driver_fixture.h"

namespace vadrel::test {
namespace {

// Whether COM works on the calling thread: a document object of the system's
// XML parser can be created (it answers CO_E_NOTINITIALIZED once the thread's
// COM is torn down).
HRESULT CreateObjectHere() {
    CLSID documentClass;
    HRESULT found = CLSIDFromProgID(L"Msxml2.DOMDocument.3.0", &documentClass);
    if (FAILED(found)) return found;
    IUnknown *object = nullptr;
    HRESULT created = CoCreateInstance(documentClass, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                                       reinterpret_cast<void **>(&object));
    if (object) object->Release();
    return created;
}

struct ApartmentCase {
    const char *name;
    DWORD model;  // the host thread's own apartment
};

using ComApartments = DriverTest;

TEST_F(ComApartments, AHostThreadKeepsItsOwnComAfterReleasingAnotherThreadsDevice) {
    const ApartmentCase cases[] = {{"single-threaded apartment", COINIT_APARTMENTTHREADED},
                                   {"multithreaded apartment", COINIT_MULTITHREADED}};
    for (const ApartmentCase &c : cases) {
        SCOPED_TRACE(c.name);
        HRESULT before = E_FAIL, after = E_FAIL, stillInitialised = E_FAIL;
        int32_t registered = -1;
        std::thread host([&] {
            if (FAILED(CoInitializeEx(nullptr, c.model))) return;
            before = CreateObjectHere();
            // Another thread, prepared by nothing but the driver, registers.
            std::thread([&] { registered = VadrelInit(1, PortParams("COM1").c_str(), RecordEvent, 0); }).join();
            VadrelDone(1);
            after = CreateObjectHere();
            // S_FALSE: the thread still had COM in its apartment, as the host
            // left it; S_OK would mean the release had torn it down.
            stillInitialised = CoInitializeEx(nullptr, c.model);
            if (SUCCEEDED(stillInitialised)) CoUninitialize();
            CoUninitialize();
        });
        host.join();
        ASSERT_EQ(registered, 0);
        ASSERT_EQ(before, S_OK) << "COM does not work on the host thread even before the driver is called";
        EXPECT_EQ(after, S_OK) << "the release tore down the host thread's own COM";
        EXPECT_EQ(stillInitialised, S_FALSE) << "the release uninitialised the host thread's COM";
        EXPECT_EQ(VadrelGetOptions(0, nullptr, nullptr, 0, nullptr, 0, nullptr, 0), 202);
    }
}

// A host thread in either apartment registers and releases its own device:
// its COM is as it was before, and the device's requests are parsed there.
TEST_F(ComApartments, AHostThreadRegisteringAndReleasingKeepsItsApartment) {
    const ApartmentCase cases[] = {{"single-threaded apartment", COINIT_APARTMENTTHREADED},
                                   {"multithreaded apartment", COINIT_MULTITHREADED}};
    for (const ApartmentCase &c : cases) {
        SCOPED_TRACE(c.name);
        HRESULT after = E_FAIL, stillInitialised = E_FAIL;
        int32_t registered = -1, program = -1;
        std::thread host([&] {
            if (FAILED(CoInitializeEx(nullptr, c.model))) return;
            registered = VadrelInit(1, PortParams("COM1").c_str(), RecordEvent, 0);
            program = VadrelProgram(1, "<Program/>");
            VadrelDone(1);
            after = CreateObjectHere();
            stillInitialised = CoInitializeEx(nullptr, c.model);
            if (SUCCEEDED(stillInitialised)) CoUninitialize();
            CoUninitialize();
        });
        host.join();
        ASSERT_EQ(registered, 0);
        EXPECT_EQ(program, 0);
        EXPECT_EQ(after, S_OK);
        EXPECT_EQ(stillInitialised, S_FALSE);
    }
}

// A thread with no COM of its own that registers a device and releases it, or
// whose registration is refused, has no COM afterwards: the driver undid what
// it did, so the host's own first initialisation is a first one (S_OK), in
// either apartment. A leaked initialisation would answer S_FALSE, or
// RPC_E_CHANGED_MODE for the other apartment.
TEST_F(ComApartments, AThreadWithoutComHasNoneAfterTheDriversCalls) {
    struct Case {
        const char *name;
        std::string params;
        int32_t registered;
        DWORD model;
    };
    const Case cases[] = {
        {"registered and released, then a single-threaded apartment", PortParams("COM1"), 0, COINIT_APARTMENTTHREADED},
        {"registered and released, then the multithreaded apartment", PortParams("COM1"), 0, COINIT_MULTITHREADED},
        {"registration refused, then a single-threaded apartment", "<Parameters/>", 302, COINIT_APARTMENTTHREADED},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        int32_t registered = -1;
        HRESULT afterwards = E_FAIL;
        std::thread host([&] {
            registered = VadrelInit(1, c.params.c_str(), RecordEvent, 0);
            VadrelDone(1);
            afterwards = CoInitializeEx(nullptr, c.model);
            if (SUCCEEDED(afterwards)) CoUninitialize();
        });
        host.join();
        ASSERT_EQ(registered, c.registered);
        EXPECT_EQ(afterwards, S_OK) << "the driver left COM initialised on the thread";
    }
}

// Host code that runs inside the COM end of a thread: COM calls the
// initialisation spies that the thread registered (as it may dispatch the
// thread's messages), and host code there may call any export.
class CallingSpy : public IInitializeSpy {
public:
    explicit CallingSpy(std::function<void()> call) : call_(std::move(call)) {}
    virtual ~CallingSpy() = default;
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void **out) override {
        if (id == IID_IUnknown || id == __uuidof(IInitializeSpy)) {
            *out = static_cast<IInitializeSpy *>(this);
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    // Lives on the test's stack, longer than COM holds it.
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
    HRESULT STDMETHODCALLTYPE PreInitialize(DWORD, DWORD) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE PostInitialize(HRESULT result, DWORD, DWORD) override { return result; }
    HRESULT STDMETHODCALLTYPE PreUninitialize(DWORD) override {
        if (call_) std::exchange(call_, nullptr)();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE PostUninitialize(DWORD) override { return S_OK; }

private:
    std::function<void()> call_;
};

// The release ends the driver's COM on the registering thread after it has
// left the device table: an export called from host code that COM runs then
// finds the table free instead of waiting for its own thread.
TEST_F(ComApartments, HostCodeRunByTheReleasesComEndMayCallAnExport) {
    HangGuard guard("an export called while the release ends COM", std::chrono::seconds(60));
    int32_t registered = -1, during = -1;
    HRESULT spying = E_FAIL;
    std::thread host([&] {
        registered = VadrelInit(1, PortParams("COM1").c_str(), RecordEvent, 0);
        CallingSpy spy([&] {
            TDeviceStatus status{};
            during = VadrelGetStatus(1, &status, VADREL_STATUS_GENERAL_MASK);
        });
        ULARGE_INTEGER cookie{};
        spying = CoRegisterInitializeSpy(&spy, &cookie);
        VadrelDone(1);
        if (SUCCEEDED(spying)) CoRevokeInitializeSpy(cookie);
    });
    host.join();
    ASSERT_EQ(registered, 0);
    if (spying == E_NOTIMPL) GTEST_SKIP() << "this COM has no initialisation spies";
    ASSERT_EQ(spying, S_OK);
    EXPECT_EQ(during, 202) << "the spy was not called, or the device was still registered while COM ended";
}

}  // namespace
}  // namespace vadrel::test
