/*
 * Plays the instrument behind a PtyPeer: the peer passes the received bytes to Handle, which cuts
 * off whole commands, changes the model's state and returns the replies with their delays. Test
 * code sets and reads that same state from other threads, so the accessors and Handle take m_, and
 * StatusLocked expects its caller to hold it. Baud rate, echo and silence belong to the peer and
 * are passed on without m_. Handle wakes WaitCommands after each run.
 */
#include "BrevanModel.h"

namespace hubrix::sim {
namespace {

constexpr char kEnd[] = "\r\n>";

BrevanModel::Block Flat(std::uint16_t v) { return BrevanModel::Block(BrevanModel::kSamples, v); }

}  // namespace

BrevanModel::BrevanModel() {
  blocks_[kBlackTrap] = Flat(40);
  blocks_[kWhiteTile] = Flat(20000);
  blocks_[kSample] = Flat(10000);
  peer_.SetBaud(19200);
  peer_.SetHandler([this](std::string& pending) { return Handle(pending); });
}

BrevanModel::~BrevanModel() = default;

bool BrevanModel::Create(std::string_view portName) { return peer_.Create(portName); }
std::string BrevanModel::TerminalPath() const { return peer_.TerminalPath(); }

void BrevanModel::SetLens(int lens) {
  std::lock_guard lock(m_);
  // Two bits are kept, so a lens value cannot spill into the specular bits of the status byte.
  lens_ = lens & 3;
}

void BrevanModel::SetSpecularBits(int bits) {
  std::lock_guard lock(m_);
  specularBits_ = bits & 3;
}

void BrevanModel::SetStatusOverride(std::optional<std::uint8_t> status) {
  std::lock_guard lock(m_);
  statusOverride_ = status;
}

std::string BrevanModel::StatusLocked() const {
  if (statusOverride_) return std::string(1, static_cast<char>(*statusOverride_));
  // Lens 0 with specular bits 1 gives 0x80 + 0x10 + 0x04 = 0x94 (148); specular bits 2 give 0x98
  // (152).
  const int byte = 0x80 | 0x10 | (specularBits_ << 2) | lens_;
  return std::string(1, static_cast<char>(byte));
}

std::uint8_t BrevanModel::StatusByte() const {
  std::lock_guard lock(m_);
  return static_cast<std::uint8_t>(StatusLocked()[0]);
}

void BrevanModel::SetSerialNumber(std::string serial) {
  std::lock_guard lock(m_);
  serial_ = std::move(serial);
}

void BrevanModel::SetBusyReplies(int count) {
  std::lock_guard lock(m_);
  busy_ = count < 0 ? 0 : count;
}

void BrevanModel::SetBlock(Viewport what, Block samples) {
  // A short block is filled up with zeros and a long one cut, so a stored block encodes to 2000
  // bytes.
  samples.resize(kSamples, 0);
  std::lock_guard lock(m_);
  blocks_[what] = std::move(samples);
}

BrevanModel::Block BrevanModel::GetBlock(Viewport what) const {
  std::lock_guard lock(m_);
  return blocks_.at(what);
}

void BrevanModel::Place(Viewport what) {
  std::lock_guard lock(m_);
  viewport_ = what;
}

void BrevanModel::QueuePlacements(std::vector<Viewport> sequence) {
  std::lock_guard lock(m_);
  // Replaces what is left of an earlier queue; it does not append.
  placements_ = std::move(sequence);
}

std::string BrevanModel::Encode(const Block& samples) {
  std::string bytes;
  bytes.reserve(samples.size() * 2);
  for (std::uint16_t s : samples) {
    // 4096 (0x1000) goes out as 0x00, 0x10.
    bytes += static_cast<char>(s & 0xFF);
    bytes += static_cast<char>(s >> 8);
  }
  return bytes;
}

void BrevanModel::SetBlockLength(std::optional<std::size_t> bytes) {
  std::lock_guard lock(m_);
  blockLength_ = bytes;
}

void BrevanModel::SetBaud(std::uint32_t baud) { peer_.SetBaud(baud); }

void BrevanModel::SetDelay(Command command, std::uint32_t ms) {
  std::lock_guard lock(m_);
  delays_[command] = ms;
}

void BrevanModel::SetEcho(bool echo) { peer_.SetEcho(echo); }
void BrevanModel::SetSilent(bool silent) { peer_.SetSilent(silent); }

void BrevanModel::SetReply(Command command, std::optional<std::string> bytes) {
  std::lock_guard lock(m_);
  if (bytes) {
    overrides_[command] = std::move(*bytes);
  } else {
    overrides_.erase(command);
  }
}

std::vector<std::string> BrevanModel::Commands() const {
  std::lock_guard lock(m_);
  return commands_;
}

int BrevanModel::Count(Command command) const {
  std::lock_guard lock(m_);
  int n = 0;
  // Compares the letter alone, so "C\x04" and "C\x08" both count as kSpecular.
  for (const std::string& c : commands_) n += !c.empty() && c[0] == command ? 1 : 0;
  return n;
}

std::vector<int> BrevanModel::Offsets() const {
  std::lock_guard lock(m_);
  return offsets_;
}

bool BrevanModel::WaitCommands(const std::function<bool(const std::vector<std::string>&)>& condition,
                               int timeoutMs) const {
  std::unique_lock lock(m_);
  // The condition runs with m_ held: it must look only at the list it is given, as a call to
  // Commands() or Count() from inside it would lock m_ twice. A condition that already holds
  // returns at once; on a timeout the result is false.
  return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return condition(commands_); });
}

void BrevanModel::ClearLog() {
  {
    std::lock_guard lock(m_);
    commands_.clear();
    offsets_.clear();
  }
  peer_.ClearLog();
}

// Takes whole commands off the front of what arrived; bytes that start no
// command are dropped, a command still missing its payload waits.
std::vector<Reply> BrevanModel::Handle(std::string& pending) {
  std::vector<Reply> replies;
  std::lock_guard lock(m_);
  while (!pending.empty()) {
    const char c = pending[0];
    // Stays 0 for a byte that starts no command.
    std::size_t length = 0;
    switch (c) {
      case kStatus: case kSerial: case kEnergy: length = 1; break;
      case kSpecular: length = 2; break;
      case kOffset: length = 3; break;
      default: break;
    }
    if (length == 0) {
      pending.erase(0, 1);
      continue;
    }
    // The incomplete command stays in `pending` for the next call. Payload bytes are not looked at
    // here, so one that equals a command letter is still payload.
    if (pending.size() < length) break;
    const std::string command = pending.substr(0, length);
    pending.erase(0, length);
    commands_.push_back(command);

    std::optional<std::string> reply;
    switch (c) {
      case kStatus:
        reply = StatusLocked() + kEnd;
        break;
      case kSpecular:
        if (command[1] == 4) specularBits_ = 1;
        if (command[1] == 8) specularBits_ = 2;
        reply = StatusLocked() + kEnd;
        break;
      case kSerial:
        if (busy_ > 0) {
          --busy_;
          reply = std::string("u") + kEnd;
        } else {
          reply = serial_ + kEnd;
        }
        break;
      case kOffset:
        // The casts keep bytes from 0x80 up from turning negative where char is signed; 0x00, 0x10
        // gives 4096.
        offsets_.push_back(static_cast<std::uint8_t>(command[1]) | (static_cast<std::uint8_t>(command[2]) << 8));
        break;  // nothing is answered
      case kEnergy: {
        // Each "D" takes one queued placement before it reads the block; with the queue empty,
        // viewport_ keeps the last one.
        if (!placements_.empty()) {
          viewport_ = placements_.front();
          placements_.erase(placements_.begin());
        }
        std::string block = Encode(blocks_.at(viewport_));
        // Can only shorten the block; the CR LF and prompt are added after the cut.
        if (blockLength_ && *blockLength_ < block.size()) block.resize(*blockLength_);
        reply = block + kEnd;
        break;
      }
      default:
        break;
    }
    auto over = overrides_.find(c);
    // Comes after the switch, so an overridden command has still had its effect: a busy reply is
    // used up, a placement taken. An offset stays unanswered even with an override.
    if (over != overrides_.end() && c != kOffset) reply = over->second;
    // An empty override means that no reply is sent at all.
    if (reply && !reply->empty()) {
      auto delay = delays_.find(c);
      replies.push_back({std::move(*reply), delay == delays_.end() ? 0u : delay->second});
    }
  }
  changed_.notify_all();
  return replies;
}

}  // namespace hubrix::sim
