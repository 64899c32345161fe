#include <stdio.h>
#include "VadrelTesting.h"

static void VADREL_CALL OnEvent(void *instance, int32_t device, int32_t five, int32_t one, TDrvEvent *event) {
    printf("device %d: kind %d: %s\n", device, event->Kind, event->MessageText);
}

int main(void) {
    const char *params =
        "<Parameters>"
        "<Parameter Name=\"PortName\" StringValue=\"COM1\"/>"
        "<Parameter Name=\"PortConfiguration\" StringValue=\"Baud=9600\"/>"
        "</Parameters>";
    if (VadrelInit(1, params, OnEvent, 0) != 0) return 1;

    /* A text comes back as a length byte and the characters: the length
       passed counts the characters, so the buffer needs one byte more. */
    char description[64];
    int64_t options;
    VadrelGetOptions(1, &options, description, sizeof(description) - 1, 0, 0, 0, 0);
    printf("%.*s\n", (int)(unsigned char)description[0], description + 1);

    const char *receipt =
        "<FiscalDocument DocType=\"RECEIPT\"><Receipt>"
        "<Items><Item Name=\"Tea\" PricePerOne=\"150\" Quantity=\"2000\"/></Items>"
        "<Payments><Payment TypeIndex=\"0\" Value=\"300\"/></Payments>"
        "</Receipt></FiscalDocument>";
    TDeviceStatus status;
    int32_t result = VadrelFiscalDocument(1, receipt, &status, 0);
    if (result != 0) {
        TLogicError error;
        VadrelGetLastLogicError(1, &error);
        printf("refused: %d %.*s\n", error.ErrorCode, error.ErrorTextLength, error.ErrorText);
    }

    VadrelGetStatus(1, &status, VADREL_STATUS_GENERAL_MASK | VADREL_STATUS_DOC_NUMBERS);
    printf("document %d, sales %lld\n", status.LastDocNum, (long long)status.SaledValue);

    VadrelDone(1);
    return 0;
}
