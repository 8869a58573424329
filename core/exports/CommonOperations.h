// Dispatcher operations that several one-angle drivers answer alike, so a
// driver's ReadHead can hand them over:
//   COMM_STATUS       `queryStatus`, then the measurement status into `text`
//   COMM_INSTRSTATUS  `queryStatus`, then the raw status into `text`
//   COMM_CLOSE        the port closed, bCommunications cleared; 0
//   COMM_CALCHECK     101 when the raw status begins 'X', else 0
//   COMM_TRANSCHECK   1 when character 1 of the caller's text is '1', else 0
//   COMM_UVCHECK      1 when character 3 of the caller's text is '1', else 0
// A null or short caller's text reads as no flag; text out is cut to
// kExportTextSize.  Any other operation: nullopt.
#pragma once
#include <optional>

std::optional<int> AnswerCommonOperation(int operation, char* text, int (*queryStatus)());
