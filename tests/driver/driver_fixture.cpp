/*
 * Captures driver events into one process-wide list and gives tests file helpers beside the host
 * program, plus a fixture that registers and releases devices. RecordEvent appends to the list
 * under a mutex, and the readers hand out copies, so a test can compare while callbacks still run.
 * SetUp must find no registered device before it deletes the driver's files and clears the list.
 * TearDown releases what Register remembered, then deletes the files again.
 */
#include "driver_fixture.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/platform.h"

namespace vadrel::test {
namespace {

std::mutex g_eventsLock;
std::vector<RecordedEvent> g_events;

}  // namespace

void PrintTo(const Ev &event, std::ostream *out) {
    *out << "{" << event.deviceNumber << ", " << event.kind << ", \"" << event.text << "\"}";
}

extern "C" void VADREL_CALL RecordEvent(void *instance, int32_t deviceNumber, int32_t third, int32_t fourth,
                                        TDrvEvent *event) {
    std::lock_guard<std::mutex> hold(g_eventsLock);
    std::string raw;
    // A null MessageText skips the loop and leaves both strings empty. For "Jam" raw gets four
    // bytes with the NUL and text gets three; an empty message gives a raw of one byte, which
    // tells it from an unterminated one.
    for (size_t i = 0; event->MessageText && i < 4096; ++i) {
        if (event->MessageText[i] == '\0') {
            raw.assign(event->MessageText, i + 1);
            break;
        }
    }
    std::string text = raw.empty() ? std::string() : raw.substr(0, raw.size() - 1);
    g_events.push_back(RecordedEvent{instance, deviceNumber, third, fourth, event->RecordSize, event->Kind, text, raw,
                                     event->Data, event->DataSize});
}

std::vector<RecordedEvent> RecordedEvents() {
    std::lock_guard<std::mutex> hold(g_eventsLock);
    return g_events;
}

std::vector<Ev> Events() {
    std::vector<Ev> out;
    // Iterates over a copy, so the lock is already free while the shorter list is built.
    for (const RecordedEvent &event : RecordedEvents()) out.push_back({event.deviceNumber, event.kind, event.text});
    return out;
}

void ClearEvents() {
    std::lock_guard<std::mutex> hold(g_eventsLock);
    g_events.clear();
}

std::string DriverFilePath(const std::string &name) { return HostDir() + name; }

bool DriverFileExists(const std::string &name) {
    std::ifstream in(DriverFilePath(name), std::ios::binary);
    return in.good();
}

// A missing file reads as an empty string, the same as an empty one. Binary mode keeps "\r\n"
// intact for exact comparisons.
std::string ReadDriverFile(const std::string &name) {
    std::ifstream in(DriverFilePath(name), std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

void WriteDriverFile(const std::string &name, const std::string &contents) {
    std::ofstream out(DriverFilePath(name), std::ios::binary | std::ios::trunc);
    out << contents;
}

void RemoveDriverFile(const std::string &name) { std::remove(DriverFilePath(name).c_str()); }

bool MakeSubdirectory(const std::string &name) { return std::filesystem::create_directory(DriverFilePath(name)); }

void RemoveSubdirectory(const std::string &name) {
    std::error_code ignored;
    std::filesystem::remove_all(DriverFilePath(name), ignored);
}

std::string PortParams(const std::string &port, const std::string &configuration) {
    return "<Parameters><Parameter Name=\"PortName\" StringValue=\"" + port +
           "\"/><Parameter Name=\"PortConfiguration\" StringValue=\"" + configuration + "\"/></Parameters>";
}

LastError ReadLastError(int32_t deviceNumber) {
    TLogicError record{};
    VadrelGetLastLogicError(deviceNumber, &record);
    // The text is cut by the reported length, not by a NUL.
    return {record.ErrorCode, std::string(record.ErrorText, record.ErrorTextLength)};
}

void DriverTest::SetUp() {
    ASSERT_EQ(VadrelGetOptions(0, nullptr, nullptr, 0, nullptr, 0, nullptr, 0), 202)
        << "a device is still registered from an earlier test";
    // Despite its name the helper removes plain files too, and a missing path is no error, so one
    // call covers whatever a test left there.
    for (const char *name : {kCountersFileName, kExchangeLogFileName, kFaultFileName, kScenarioFileName, kJournalFileName})
        RemoveSubdirectory(name);
    ClearEvents();
}

void DriverTest::TearDown() {
    for (int round = 0; round < 4; ++round) {
        // The list may still hold devices that the test released itself, so a number can be
        // released again here.
        for (int32_t deviceNumber : registered_) VadrelDone(deviceNumber);
    }
    EXPECT_EQ(VadrelGetOptions(0, nullptr, nullptr, 0, nullptr, 0, nullptr, 0), 202)
        << "the test left a device registered";
    for (const char *name : {kCountersFileName, kExchangeLogFileName, kFaultFileName, kScenarioFileName, kJournalFileName})
        RemoveSubdirectory(name);
}

int32_t DriverTest::Register(int32_t deviceNumber, const std::string &params, TDrvCallback callback) {
    int32_t result = VadrelInit(deviceNumber, params.c_str(), callback, 0);
    // Refused registrations are not remembered, as there is nothing to release.
    if (result == 0) registered_.push_back(deviceNumber);
    return result;
}

void DriverTest::RegisterOk(int32_t deviceNumber, int port) {
    // A failed ASSERT leaves only this helper; the calling test goes on.
    ASSERT_EQ(Register(deviceNumber, PortParams("COM" + std::to_string(port))), 0);
}

int32_t DriverTest::Fiscal(int32_t deviceNumber, const std::string &request) {
    TDeviceStatus status{};
    return VadrelFiscalDocument(deviceNumber, request.c_str(), &status, 0);
}

}  // namespace vadrel::test
