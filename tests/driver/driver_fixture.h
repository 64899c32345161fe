// The driver as a POS program meets it: reached only through its exports, and
// every test starts with no device registered and none of the driver's files
// in the test program's directory.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "VadrelTesting.h"
#include "host_directory/host_directory.h"

namespace vadrel::test {

struct RecordedEvent {
    void *instance;
    int32_t deviceNumber;
    int32_t third;
    int32_t fourth;
    int32_t recordSize;
    int32_t kind;
    std::string text;
    // The text's bytes up to and including its NUL, read without looking
    // for the NUL past a bound: empty when there is none within 4096 bytes.
    std::string rawText;
    void *data;
    int32_t dataSize;
    bool operator==(const RecordedEvent &) const = default;
};

// Kind and text only, for compact expectations.
struct Ev {
    int32_t deviceNumber;
    int32_t kind;
    std::string text;
    bool operator==(const Ev &) const = default;
};
void PrintTo(const Ev &event, std::ostream *out);

// Everything that RecordEvent received, in order.
std::vector<RecordedEvent> RecordedEvents();
std::vector<Ev> Events();
void ClearEvents();
extern "C" void VADREL_CALL RecordEvent(void *instance, int32_t deviceNumber, int32_t third, int32_t fourth,
                                        TDrvEvent *event);

std::string DriverFilePath(const std::string &name);
bool DriverFileExists(const std::string &name);
std::string ReadDriverFile(const std::string &name);
void WriteDriverFile(const std::string &name, const std::string &contents);
void RemoveDriverFile(const std::string &name);
bool MakeSubdirectory(const std::string &name);
void RemoveSubdirectory(const std::string &name);

// A parameter document with a PORTNAME and a PORTCONFIGURATION parameter.
std::string PortParams(const std::string &port, const std::string &configuration = "Baud=9600; Parity=N");

struct LastError {
    int32_t code;
    std::string text;
};
LastError ReadLastError(int32_t deviceNumber);

class DriverTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Registers a device and remembers it for release at the end of the test.
    int32_t Register(int32_t deviceNumber, const std::string &params, TDrvCallback callback = RecordEvent);
    // Registers device `deviceNumber` on COM<port> and expects success.
    void RegisterOk(int32_t deviceNumber, int port = 1);
    int32_t Fiscal(int32_t deviceNumber, const std::string &request);

    std::vector<int32_t> registered_;
};

}  // namespace vadrel::test
