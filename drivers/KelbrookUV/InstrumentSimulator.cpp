#include "InstrumentSimulator.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

#include <plat/rc.h>

#include "V68Protocol.h"
#include "panel/MessageBox.h"

namespace {

constexpr char kUnknownCommand[] = "The following unknown command was received in the spectrophotometer simulator:\r\r";

bool FourDigits(const std::string& text) {
  return text.size() == 4 && std::all_of(text.begin(), text.end(), [](char c) {
           return std::isdigit(static_cast<unsigned char>(c)) != 0;
         });
}

}  // namespace

CInstrumentSimulator::CInstrumentSimulator() { Reset(); }

void CInstrumentSimulator::Reset() {
  m_status = hubrix::v68::kDefaultRawStatus;
  m_nNextMeasurement = 0;
  m_nUVLevel = 500;
  m_bCalibrated[0] = m_bCalibrated[1] = false;
}

int CInstrumentSimulator::Answer(const char* command, std::string& reply) {
  std::string text = command != nullptr ? command : "";
  const std::size_t end = text.find_first_of(" \r\n");
  const std::string token = text.substr(0, end);
  reply.clear();
  if (token == "S" || token == "L") {
    reply = m_status;
  } else if (token == "C" || token == "B") {
    m_status[0] = '1';
    reply = m_status;
    if (m_status[2] == '0' || m_status[2] == '1') {
      m_status[1] = '1';
      m_bCalibrated[m_status[2] - '0'] = true;
    }
  } else if (token == "I") {
    m_status[1] = '1';
    reply = m_status;
  } else if (token == "M") {
    reply = hubrix::v68::CannedMeasurement(m_nNextMeasurement);
    m_nNextMeasurement = (m_nNextMeasurement + 1) % hubrix::v68::kCannedMeasurements;
  } else if (token == "R" || token == "X") {
    reply = "XA0691";
  } else if (token == "V") {
    reply = "XA1234";
  } else if (token == "T0" || token == "T1") {
    const int mode = token[1] - '0';
    m_status[2] = token[1];
    const char digit = m_bCalibrated[mode] ? '1' : '9';
    m_status[0] = m_status[1] = digit;
    reply = m_status;
  } else if (token == "E0" || token == "E1") {
    m_status[3] = token[1];
    reply = m_status;
  } else if (token == "J") {
    m_status[3] = '0';
    reply = m_status;
  } else if (token == "K") {
    m_status[3] = '1';
    char level[8];
    std::snprintf(level, sizeof level, "%4.4d", std::clamp(m_nUVLevel, 0, kMaxUVLevel));
    m_status.replace(7, 4, level, 4);
    reply = m_status;
  } else if (token.size() == 8 && (token.compare(0, 4, "UV00") == 0 || token.compare(0, 4, "UV01") == 0) &&
             FourDigits(token.substr(4))) {
    const int step = std::stoi(token.substr(4));
    m_nUVLevel = std::clamp(token[3] == '0' ? m_nUVLevel - step : m_nUVLevel + step, 0, kMaxUVLevel);
  } else {
    MessageBoxText((kUnknownCommand + text).c_str(), MB_OK | MB_ICONEXCLAMATION);
    return 1;
  }
  return 0;
}

CInstrumentSimulator& TheInstrumentSimulator() {
  static CInstrumentSimulator simulator;
  return simulator;
}
