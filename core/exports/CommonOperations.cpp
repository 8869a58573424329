/*
 * Answers an operation from the shared status globals, the port or the caller's text, and leaves
 * any other number to the calling driver. The status operations run the driver's query before
 * copying, so the text handed out is what the globals hold after that query, whatever result it
 * returned.
 */
#include "exports/CommonOperations.h"

#include "exports/CallerText.h"
#include "exports/DriverCodes.h"
#include "exports/DriverExports.h"
#include "exports/InstrumentDescriptor.h"
#include "serial/SerialPort.h"
#include "text/TextHelpers.h"

std::optional<int> AnswerCommonOperation(int operation, char* text, int (*queryStatus)()) {
  switch (operation) {
    case COMM_STATUS:
    case COMM_INSTRSTATUS: {
      const int result = queryStatus();
      CopyBoundedText(text, kExportTextSize, operation == COMM_STATUS ? g_szMeasurementStatus : g_szRawStatus);
      return result;
    }
    case COMM_CLOSE:
      g_port.Close();
      stComm.bCommunications = 0;
      return RESULT_OK;
    case COMM_CALCHECK:
      // No query runs here, so the answer is only as fresh as the stored status line.
      return g_szRawStatus[0] == 'X' ? RESULT_NOT_CALIBRATED : RESULT_OK;
    case COMM_TRANSCHECK:
      return CallerTextChar(text, 1) == '1' ? 1 : 0;
    case COMM_UVCHECK:
      return CallerTextChar(text, 3) == '1' ? 1 : 0;
    default:
      return std::nullopt;
  }
}
