#include "ModelLine.h"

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

bool ModelLine::WaitCommands(const std::function<bool(const std::vector<std::string>&)>& condition,
                             int timeoutMs) const {
  std::unique_lock lock(m_);
  return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return condition(commands_); });
}

void ModelLine::ClearLog() {
  {
    std::lock_guard lock(m_);
    commands_.clear();
  }
  peer_.ClearLog();
}

std::vector<Reply> ModelLine::Handle(std::string& pending) {
  std::vector<Reply> replies;
  while (auto command = take_(pending)) {
    if (command->key.empty()) continue;
    {
      std::lock_guard lock(m_);
      commands_.push_back(command->key);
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
