/* The host records as include/VadrelTesting.h lays them out on this build:
 * each record's size, then each field's offset, one a line. The Pascal host
 * prints the same lines from include/VadrelTesting.pas, and the two must agree. */
#include <stddef.h>
#include <stdio.h>

#include "VadrelTesting.h"

#define SIZE(record) printf("%s size %u\n", #record, (unsigned)sizeof(record))
#define FIELD(record, field) printf("%s.%s %u\n", #record, #field, (unsigned)offsetof(record, field))

int main(void) {
    SIZE(TDrvEvent);
    FIELD(TDrvEvent, RecordSize);
    FIELD(TDrvEvent, Kind);
    FIELD(TDrvEvent, MessageText);
    FIELD(TDrvEvent, Data);
    FIELD(TDrvEvent, DataSize);

    SIZE(TDeviceStatus);
    FIELD(TDeviceStatus, Reserved0);
    FIELD(TDeviceStatus, Flag5);
    FIELD(TDeviceStatus, Flag6);
    FIELD(TDeviceStatus, Reserved7);
    FIELD(TDeviceStatus, ShiftOpen);
    FIELD(TDeviceStatus, SerialLength);
    FIELD(TDeviceStatus, Serial);
    FIELD(TDeviceStatus, Reserved19);
    FIELD(TDeviceStatus, LastShiftNum);
    FIELD(TDeviceStatus, LastDocNum);
    FIELD(TDeviceStatus, LastReceiptNum);
    FIELD(TDeviceStatus, SaledValue);
    FIELD(TDeviceStatus, CashRegValue);

    SIZE(TLogicError);
    FIELD(TLogicError, HostOwned);
    FIELD(TLogicError, ErrorCode);
    FIELD(TLogicError, ErrorTextLength);
    FIELD(TLogicError, ErrorText);
    return 0;
}
