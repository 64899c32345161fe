// A host's own component services (COM) on its threads. The driver
// initialises them on the registering thread and undoes that at the release,
// but only on a thread where it did so itself: a host thread that set up COM
// on its own and releases a device registered elsewhere must find its COM
// working afterwards, whichever apartment it chose.
#include <objbase.h>
#include <windows.h>

#include <string>
#include <thread>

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

}  // namespace
}  // namespace vadrel::test
