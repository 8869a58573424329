/*
 * Turns raw bytes from the peer into logged commands and timed replies. The peer calls Handle with
 * its pending bytes; Handle lets the model's take_ cut off commands, records key and line
 * settings, asks answer_ for the reply, then applies any replacement, delay and split. The log and
 * the fault settings share m_, which is released while the model's callbacks run, so the model may
 * take its own mutex there.
 */
#include "ModelLine.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>

#include "plat/number.h"

namespace hubrix::sim {

ModelLine::ModelLine(Take take, Answer answer, std::uint32_t baud)
    : take_(std::move(take)), answer_(std::move(answer)) {
  peer_.SetBaud(baud);
  peer_.SetHandler([this](std::string& pending) { return Handle(pending); });
}

void ModelLine::SetSplit(std::size_t pieceBytes, std::uint32_t pauseMs) {
  std::lock_guard lock(m_);
  pieceBytes_ = pieceBytes;
  piecePauseMs_ = pauseMs;
}

void ModelLine::SetDelay(const std::string& key, std::uint32_t ms) {
  std::lock_guard lock(m_);
  delays_[key] = ms;
}

void ModelLine::SetReply(const std::string& key, std::optional<std::string> bytes) {
  std::lock_guard lock(m_);
  if (bytes)
    overrides_[key] = std::move(*bytes);
  else
    overrides_.erase(key);
}

std::vector<std::string> ModelLine::Commands() const {
  std::lock_guard lock(m_);
  return commands_;
}

std::vector<std::string> ModelLine::CommandLineSettings() const {
  std::lock_guard lock(m_);
  return settings_;
}

std::string ModelLine::LineSettings() const {
  // The terminal's settings are the pair's: read them from the terminal side.
  const int fd = ::open(peer_.TerminalPath().c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return "?";
  termios t{};
  const bool ok = tcgetattr(fd, &t) == 0;
  ::close(fd);
  if (!ok) return "?";
  static const struct {
    speed_t code;
    unsigned baud;
  } kSpeeds[] = {{B1200, 1200},   {B2400, 2400},   {B4800, 4800},   {B9600, 9600},
                 {B19200, 19200}, {B38400, 38400}, {B57600, 57600}, {B115200, 115200}};
  // A speed outside the table leaves "?" in the baud's place, with the data bits, parity and stop
  // bits still reported.
  std::string text = "?";
  for (const auto& s : kSpeeds)
    if (cfgetospeed(&t) == s.code) text = std::to_string(s.baud);
  const tcflag_t size = t.c_cflag & CSIZE;
  text += ' ';
  text += size == CS5 ? '5' : size == CS6 ? '6' : size == CS7 ? '7' : '8';
  char parity = 'N';
  if (t.c_cflag & PARENB) {
    const bool odd = (t.c_cflag & PARODD) != 0;
    // CMSPAR makes the parity bit constant, and PARODD then selects mark instead of space.
    parity = (t.c_cflag & CMSPAR) ? (odd ? 'M' : 'S') : (odd ? 'O' : 'E');
  }
  text += parity;
  text += (t.c_cflag & CSTOPB) ? '2' : '1';
  return text;
}

bool ModelLine::WaitCommands(const std::function<bool(const std::vector<std::string>&)>& condition,
                             int timeoutMs) const {
  std::unique_lock lock(m_);
  // The condition runs with m_ held, so it must not call Commands() or another method that locks
  // m_.
  return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return condition(commands_); });
}

void ModelLine::ClearLog() {
  {
    std::lock_guard lock(m_);
    // Both lists are cleared under one lock because entry i of settings_ belongs to entry i of
    // commands_.
    commands_.clear();
    settings_.clear();
  }
  peer_.ClearLog();
}

std::vector<Reply> ModelLine::Handle(std::string& pending) {
  std::vector<Reply> replies;
  // One delivery may hold several commands; the loop runs until take_ reports nothing complete.
  while (auto command = take_(pending)) {
    if (command->key.empty()) continue;
    const std::string settings = LineSettings();
    {
      std::lock_guard lock(m_);
      commands_.push_back(command->key);
      settings_.push_back(settings);
      // Waiters wake before answer_ runs, so a model's counter may still lag behind the logged
      // command.
      changed_.notify_all();
    }
    std::string reply = answer_(*command);
    std::lock_guard lock(m_);
    if (auto it = overrides_.find(command->key); it != overrides_.end()) reply = it->second;
    if (reply.empty()) continue;
    auto d = delays_.find(command->key);
    const std::uint32_t delay = d == delays_.end() ? 0 : d->second;
    if (pieceBytes_ == 0 || reply.size() <= pieceBytes_) {
      replies.push_back({std::move(reply), delay});
      continue;
    }
    // With 100-byte pieces a 366-byte reply becomes 100, 100, 100 and 66; the first carries the
    // command's delay, the others the pause.
    for (std::size_t at = 0; at < reply.size(); at += pieceBytes_)
      replies.push_back({reply.substr(at, pieceBytes_), at == 0 ? delay : piecePauseMs_});
  }
  return replies;
}

std::string FormatNumber(const char* format, double value) {
  char buf[64];
  plat::FormatDecimal(buf, sizeof buf, format, value);
  return buf;
}

}  // namespace hubrix::sim
