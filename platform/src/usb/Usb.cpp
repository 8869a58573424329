/*
 * Passes USB calls to whichever backend is installed, reads and controls FTDI chips through a
 * device, and simulates such a chip without hardware. SimFtdi and the devices it opens share one
 * Chip under one mutex. Writes are logged and may trigger a responder, whose replies join the
 * queue that bulk reads drain. A read sleeps on the Chip's condition variable until a packet, the
 * latency deadline or a stop arrives.
 */
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>

#include "plat/clock.h"
#include "plat/usb.h"

namespace plat::usb {
namespace {

std::mutex g_mutex;
// Allocated once and never freed, so the pointer stays valid for calls made while other statics
// are being destroyed. Callers hold g_mutex.
std::shared_ptr<Backend>& CurrentBackend() {
  static auto* backend = new std::shared_ptr<Backend>;
  return *backend;
}

// Returns a copy, so a backend replaced by SetBackend in the middle of a scan or an open lives
// until that call ends, and g_mutex is not held while the backend works.
std::shared_ptr<Backend> Get() {
  std::lock_guard lock(g_mutex);
  return CurrentBackend();
}

}  // namespace

void SetBackend(std::shared_ptr<Backend> backend) {
  std::lock_guard lock(g_mutex);
  CurrentBackend() = std::move(backend);
}

bool Available() { return Get() != nullptr; }

std::vector<DeviceInfo> FindDevices(WORD vendorId, WORD productId) {
  auto b = Get();
  return b ? b->Scan(vendorId, productId) : std::vector<DeviceInfo>{};
}

std::unique_ptr<Device> OpenDevice(const std::string& uniqueId) {
  auto b = Get();
  return b ? b->Open(uniqueId) : nullptr;
}

// Strips the status bytes that lead a packet. For size 10 it asks for 12 bytes, and a 12-byte
// answer yields 10 of data; an answer with status alone yields 0, which is no error. One call
// reads at most 512 bytes, status included, so a caller that wants more must loop.
int ReadFtdiData(Device& device, void* buffer, int size) {
  // Ask for no more than fits, so nothing of a larger packet is lost.
  std::uint8_t packet[512];
  if (size < 0) return -1;
  int n = device.ReadPipe(kPipeBulkIn, packet, std::min<int>(sizeof packet, size + kFtdiStatusBytes));
  if (n < 0) return -1;
  int data = std::clamp(n - kFtdiStatusBytes, 0, size);
  if (data > 0) std::memcpy(buffer, packet + kFtdiStatusBytes, static_cast<std::size_t>(data));
  return data;
}

bool FtdiRequest(Device& device, BYTE request, WORD value, WORD index) {
  return device.Control(SetupPacket{0x40, request, value, index, 0}, nullptr, 0);
}

// ---------------------------------------------------------------------------
// The simulated chip

struct SimFtdi::Chip {
  mutable std::mutex m;
  std::condition_variable cv;
  WORD vendorId, productId;
  std::string uniqueId;
  bool present = true;
  bool fail[5] = {};
  std::uint32_t latencyMs = 16;
  std::deque<std::string> in;  // packets, status bytes included
  Responder responder;
  std::vector<SetupPacket> setups;
  std::string written;
  std::vector<BYTE> pipeResets;
  int deviceResets = 0;
  int open = 0;
  // Raised under m just before a read sleeps, so another thread that sees it above 0 knows the
  // read has given up the lock and can be woken.
  int waiting = 0;
  // A count and not a flag: a read ends when the count differs from the value it saw at its start,
  // so a stop leaves later reads alone and nothing has to be reset.
  std::uint64_t stopGeneration = 0;

  bool Failing(Op op) const { return fail[static_cast<int>(op)]; }
  static std::string Packet(const std::string& data, BYTE s0, BYTE s1) {
    std::string p;
    p.push_back(static_cast<char>(s0));
    p.push_back(static_cast<char>(s1));
    return p + data;
  }
};

namespace {

class SimDevice : public Device {
 public:
  explicit SimDevice(std::shared_ptr<SimFtdi::Chip> chip) : chip_(std::move(chip)) {
    std::lock_guard lock(chip_->m);
    ++chip_->open;
  }
  ~SimDevice() override {
    StopTransfer(kPipeBulkIn);
    std::lock_guard lock(chip_->m);
    --chip_->open;
  }
  bool Reset() override {
    std::lock_guard lock(chip_->m);
    if (chip_->Failing(SimFtdi::Op::Reset)) return false;
    ++chip_->deviceResets;
    return true;
  }
  bool ResetPipe(BYTE pipe) override {
    std::lock_guard lock(chip_->m);
    if (chip_->Failing(SimFtdi::Op::Reset)) return false;
    chip_->pipeResets.push_back(pipe);
    return true;
  }
  bool Control(const SetupPacket& setup, void* data, std::size_t length) override {
    std::lock_guard lock(chip_->m);
    if (chip_->Failing(SimFtdi::Op::Control)) return false;
    chip_->setups.push_back(setup);
    if ((setup.RequestType & 0x80) != 0 && data != nullptr) std::memset(data, 0, length);
    return true;
  }
  int WritePipe(BYTE pipe, const void* data, int length) override {
    if (pipe != kPipeBulkOut || length < 0) return -1;
    SimFtdi::Responder responder;
    std::string bytes(static_cast<const char*>(data), static_cast<std::size_t>(length));
    {
      std::lock_guard lock(chip_->m);
      if (chip_->Failing(SimFtdi::Op::Write)) return -1;
      chip_->written += bytes;
      // The responder is copied here and called without the lock, so it may itself call the chip's
      // methods, such as QueueIn, without deadlock.
      responder = chip_->responder;
    }
    if (responder) {
      auto replies = responder(bytes);
      std::lock_guard lock(chip_->m);
      for (auto& r : replies) chip_->in.push_back(SimFtdi::Chip::Packet(r, 0x01, 0x60));
      chip_->cv.notify_all();
    }
    return length;
  }
  int ReadPipe(BYTE pipe, void* buffer, int size) override {
    if (pipe != kPipeBulkIn || size < kFtdiStatusBytes) return -1;
    std::unique_lock lock(chip_->m);
    if (chip_->Failing(SimFtdi::Op::Read)) return -1;
    const std::uint64_t generation = chip_->stopGeneration;
    const auto latency = std::chrono::milliseconds(RealMs(chip_->latencyMs));
    const auto deadline = std::chrono::steady_clock::now() + latency;
    ++chip_->waiting;
    auto ready = [&] { return !chip_->in.empty() || chip_->stopGeneration != generation; };
    // Latency 0 means no deadline: only a packet or a stop ends the wait.
    if (chip_->latencyMs == 0) chip_->cv.wait(lock, ready);
    else chip_->cv.wait_until(lock, deadline, ready);
    --chip_->waiting;
    // Stop wins over data: the read fails even if a packet is queued, and the packet stays for the
    // next read.
    if (chip_->stopGeneration != generation) return -1;
    auto* out = static_cast<char*>(buffer);
    if (chip_->in.empty()) {  // the latency timer's status-only packet
      out[0] = 0x01;
      out[1] = 0x60;
      return kFtdiStatusBytes;
    }
    std::string& head = chip_->in.front();
    std::size_t n = std::min(head.size(), static_cast<std::size_t>(size));
    std::memcpy(out, head.data(), n);
    if (n == head.size()) {
      chip_->in.pop_front();
    } else {  // the rest follows as its own packet
      // The status bytes are repeated in front of the rest. A 12-byte packet read with size 5
      // gives 2 status and 3 data bytes; the head is then 9 bytes, 2 of status and the 7 left.
      head = head.substr(0, kFtdiStatusBytes) + head.substr(n);
    }
    return static_cast<int>(n);
  }
  // The count belongs to the Chip, so waiting reads of every device open on it end, whatever the
  // pipe.
  void StopTransfer(BYTE) override {
    std::lock_guard lock(chip_->m);
    ++chip_->stopGeneration;
    chip_->cv.notify_all();
  }
  int MaxPacketSize(BYTE) const override { return 64; }

 private:
  std::shared_ptr<SimFtdi::Chip> chip_;
};

}  // namespace

SimFtdi::SimFtdi(WORD vendorId, WORD productId, std::string uniqueId) : chip_(std::make_shared<Chip>()) {
  chip_->vendorId = vendorId;
  chip_->productId = productId;
  chip_->uniqueId = std::move(uniqueId);
}

SimFtdi::~SimFtdi() = default;

std::vector<DeviceInfo> SimFtdi::Scan(WORD vendorId, WORD productId) {
  std::lock_guard lock(chip_->m);
  if (!chip_->present || vendorId != chip_->vendorId || productId != chip_->productId) return {};
  return {DeviceInfo{chip_->vendorId, chip_->productId, chip_->uniqueId, true}};
}

// The lock ends before the device is made, because SimDevice's constructor takes it again.
std::unique_ptr<Device> SimFtdi::Open(const std::string& uniqueId) {
  {
    std::lock_guard lock(chip_->m);
    if (!chip_->present || chip_->Failing(Op::Open) || uniqueId != chip_->uniqueId) return nullptr;
  }
  return std::make_unique<SimDevice>(chip_);
}

void SimFtdi::QueueIn(const std::string& data, BYTE status0, BYTE status1) {
  std::lock_guard lock(chip_->m);
  chip_->in.push_back(Chip::Packet(data, status0, status1));
  chip_->cv.notify_all();
}

void SimFtdi::SetResponder(Responder responder) {
  std::lock_guard lock(chip_->m);
  chip_->responder = std::move(responder);
}

void SimFtdi::SetLatency(std::uint32_t scaledMs) {
  std::lock_guard lock(chip_->m);
  chip_->latencyMs = scaledMs;
}

void SimFtdi::Fail(Op op, bool fail) {
  std::lock_guard lock(chip_->m);
  chip_->fail[static_cast<int>(op)] = fail;
}

// Absence hides the chip from Scan and Open; devices already open go on working.
void SimFtdi::SetPresent(bool present) {
  std::lock_guard lock(chip_->m);
  chip_->present = present;
}

std::vector<SetupPacket> SimFtdi::Setups() const {
  std::lock_guard lock(chip_->m);
  return chip_->setups;
}

std::string SimFtdi::Written() const {
  std::lock_guard lock(chip_->m);
  return chip_->written;
}

std::vector<BYTE> SimFtdi::PipeResets() const {
  std::lock_guard lock(chip_->m);
  return chip_->pipeResets;
}

int SimFtdi::DeviceResets() const {
  std::lock_guard lock(chip_->m);
  return chip_->deviceResets;
}

int SimFtdi::OpenCount() const {
  std::lock_guard lock(chip_->m);
  return chip_->open;
}

int SimFtdi::ReadsWaiting() const {
  std::lock_guard lock(chip_->m);
  return chip_->waiting;
}

}  // namespace plat::usb
