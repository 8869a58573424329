// Little-endian readers and writers for the resource formats (private).
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "plat/resource.h"

namespace plat::res::detail {

// Reads from [data, data+size); every read checks the end first.  After a
// failed read ok() is false, `what` names the field and nothing more is read.
class Reader {
 public:
  Reader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

  bool ok() const { return ok_; }
  std::size_t pos() const { return pos_; }
  std::size_t left() const { return ok_ ? size_ - pos_ : 0; }
  const std::uint8_t* here() const { return data_ + pos_; }
  const std::string& error() const { return error_; }

  bool Fail(const std::string& why) {
    if (ok_) error_ = why + " at offset " + std::to_string(pos_);
    ok_ = false;
    return false;
  }
  bool Need(std::size_t n, const char* what) {
    if (!ok_) return false;
    if (n > size_ - pos_) return Fail(std::string("truncated ") + what);
    return true;
  }
  std::uint16_t U16(const char* what) {
    if (!Need(2, what)) return 0;
    std::uint16_t v = static_cast<std::uint16_t>(data_[pos_] | (data_[pos_ + 1] << 8));
    pos_ += 2;
    return v;
  }
  std::uint32_t U32(const char* what) {
    if (!Need(4, what)) return 0;
    std::uint32_t v = static_cast<std::uint32_t>(data_[pos_]) |
                      (static_cast<std::uint32_t>(data_[pos_ + 1]) << 8) |
                      (static_cast<std::uint32_t>(data_[pos_ + 2]) << 16) |
                      (static_cast<std::uint32_t>(data_[pos_ + 3]) << 24);
    pos_ += 4;
    return v;
  }
  std::int16_t I16(const char* what) { return static_cast<std::int16_t>(U16(what)); }
  std::uint8_t U8(const char* what) {
    if (!Need(1, what)) return 0;
    return data_[pos_++];
  }
  bool Skip(std::size_t n, const char* what) {
    if (!Need(n, what)) return false;
    pos_ += n;
    return true;
  }
  bool Bytes(std::size_t n, std::vector<std::uint8_t>& out, const char* what) {
    if (!Need(n, what)) return false;
    out.assign(data_ + pos_, data_ + pos_ + n);
    pos_ += n;
    return true;
  }
  // A NUL-terminated UTF-16 text.
  std::u16string Sz(const char* what) {
    std::u16string s;
    for (;;) {
      std::uint16_t c = U16(what);
      if (!ok_ || c == 0) break;
      s += static_cast<char16_t>(c);
    }
    return s;
  }
  // A field that is empty (0x0000), a number (0xFFFF, n) or a text.
  Id SzOrOrd(const char* what) {
    if (!Need(2, what)) return {};
    std::uint16_t first = static_cast<std::uint16_t>(data_[pos_] | (data_[pos_ + 1] << 8));
    if (first == 0) {
      pos_ += 2;
      return {};
    }
    if (first == 0xFFFF) {
      pos_ += 2;
      return Id(U16(what));
    }
    return Id(Sz(what));
  }
  // Moves to the next multiple of 4 from the start; the end of data counts
  // as aligned (padding after the last element may be absent).
  bool Align4(const char* what) {
    if (ok_ && pos_ == size_) return true;
    return Skip((4 - (pos_ & 3)) & 3, what);
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t pos_ = 0;
  bool ok_ = true;
  std::string error_;
};

class Writer {
 public:
  std::vector<std::uint8_t> bytes;

  void U8(std::uint8_t v) { bytes.push_back(v); }
  void U16(std::uint16_t v) {
    bytes.push_back(static_cast<std::uint8_t>(v));
    bytes.push_back(static_cast<std::uint8_t>(v >> 8));
  }
  void I16(std::int16_t v) { U16(static_cast<std::uint16_t>(v)); }
  void U32(std::uint32_t v) {
    U16(static_cast<std::uint16_t>(v));
    U16(static_cast<std::uint16_t>(v >> 16));
  }
  void Sz(const std::u16string& s) {
    for (char16_t c : s) U16(static_cast<std::uint16_t>(c));
    U16(0);
  }
  void SzOrOrd(const Id& id) {
    if (!id.IsNumber()) {
      Sz(id.name);
    } else if (id.num == 0) {
      U16(0);
    } else {
      U16(0xFFFF);
      U16(id.num);
    }
  }
  void Align4() {
    while (bytes.size() & 3) bytes.push_back(0);
  }
};

}  // namespace plat::res::detail
