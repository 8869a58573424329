#include "translation/HookEngine.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

namespace {

// How an opcode is handled by the decoder.
enum class Kind : std::uint8_t {
  kInvalid,
  kCopy,
  kPrefix,       // segment, lock and repeat prefixes
  kEscape0F,     // the two-byte map follows
  kOperandSize,  // 66
  kAddressSize,  // 67
  kGroupF6,
  kGroupF7,
  kGroupFF,
};

// One opcode.  Lengths and positions count from the opcode byte (the 0F byte
// for the two-byte map) and leave out the bytes that follow the ModRM byte.
struct Opcode {
  std::uint8_t len32 = 0;   // with 32-bit operands
  std::uint8_t len16 = 0;   // with 16-bit operands (66 prefix)
  std::uint8_t modrm = 0;   // position of the ModRM byte, 0 none
  std::uint8_t relPos = 0;  // position of a relative operand, 0 none
  std::uint8_t relSize = 0;  // its size with 32-bit operands (1, 2 or 4; 4 becomes 2 with 66)
  bool addressSized = false;  // lengths follow the address size (67) instead
  bool unknownTarget = false;
  Kind kind = Kind::kInvalid;
};

constexpr Opcode Plain(std::uint8_t len) { return {len, len, 0, 0, 0, false, false, Kind::kCopy}; }
constexpr Opcode Imm(std::uint8_t len32, std::uint8_t len16) {
  return {len32, len16, 0, 0, 0, false, false, Kind::kCopy};
}
constexpr Opcode ModRM(std::uint8_t len, std::uint8_t at) {
  return {len, len, at, 0, 0, false, false, Kind::kCopy};
}
constexpr Opcode ModRMImm(std::uint8_t len32, std::uint8_t len16, std::uint8_t at) {
  return {len32, len16, at, 0, 0, false, false, Kind::kCopy};
}
constexpr Opcode Rel8(std::uint8_t len, std::uint8_t at) {
  return {len, len, 0, at, 1, false, false, Kind::kCopy};
}
constexpr Opcode Rel32(std::uint8_t len32, std::uint8_t len16, std::uint8_t at) {
  return {len32, len16, 0, at, 4, false, false, Kind::kCopy};
}
constexpr Opcode AddressSized(std::uint8_t len32, std::uint8_t len16) {
  return {len32, len16, 0, 0, 0, true, false, Kind::kCopy};
}
constexpr Opcode Unknown(std::uint8_t len) { return {len, len, 0, 0, 0, false, true, Kind::kCopy}; }
constexpr Opcode Handled(Kind kind, std::uint8_t len = 1, std::uint8_t modrm = 0) {
  return {len, len, modrm, 0, 0, false, false, kind};
}

template <class F>
constexpr void Range(std::array<Opcode, 256>& t, int first, int last, F make) {
  for (int op = first; op <= last; ++op) t[op] = make(op);
}

// The one-byte opcode map of 32-bit code.
constexpr std::array<Opcode, 256> MakeOneByteMap() {
  std::array<Opcode, 256> t{};
  // 00-3F: the eight arithmetic rows (r/m forms, AL imm8, eAX imm32) and
  // the segment pushes, pops, prefixes and decimal adjusts between them.
  Range(t, 0x00, 0x3F, [](int op) {
    switch (op & 7) {
      case 4: return Plain(2);
      case 5: return Imm(5, 3);
      case 6:
      case 7: return Plain(1);
      default: return ModRM(2, 1);
    }
  });
  t[0x0F] = Handled(Kind::kEscape0F);
  for (int p : {0x26, 0x2E, 0x36, 0x3E}) t[p] = Handled(Kind::kPrefix);
  Range(t, 0x40, 0x61, [](int) { return Plain(1); });  // inc, dec, push, pop, pusha, popa
  t[0x62] = ModRM(2, 1);                                // bound
  t[0x63] = ModRM(2, 1);                                // arpl
  t[0x64] = t[0x65] = Handled(Kind::kPrefix);
  t[0x66] = Handled(Kind::kOperandSize);
  t[0x67] = Handled(Kind::kAddressSize);
  t[0x68] = Imm(5, 3);            // push imm32
  t[0x69] = ModRMImm(6, 4, 1);    // imul r, r/m, imm32
  t[0x6A] = Plain(2);             // push imm8
  t[0x6B] = ModRM(3, 1);          // imul r, r/m, imm8
  Range(t, 0x6C, 0x6F, [](int) { return Plain(1); });  // ins, outs
  Range(t, 0x70, 0x7F, [](int) { return Rel8(2, 1); });  // jcc rel8
  t[0x80] = t[0x82] = t[0x83] = ModRM(3, 1);  // group 1 with imm8
  t[0x81] = ModRMImm(6, 4, 1);                // group 1 with imm32
  Range(t, 0x84, 0x8F, [](int) { return ModRM(2, 1); });  // test, xchg, mov, lea, pop r/m
  Range(t, 0x90, 0x99, [](int) { return Plain(1); });
  t[0x9A] = Imm(7, 5);  // call far ptr16:32
  Range(t, 0x9B, 0x9F, [](int) { return Plain(1); });
  Range(t, 0xA0, 0xA3, [](int) { return AddressSized(5, 3); });  // mov with moffs
  Range(t, 0xA4, 0xAF, [](int) { return Plain(1); });            // string operations
  t[0xA8] = Plain(2);
  t[0xA9] = Imm(5, 3);
  Range(t, 0xB0, 0xB7, [](int) { return Plain(2); });    // mov r8, imm8
  Range(t, 0xB8, 0xBF, [](int) { return Imm(5, 3); });   // mov r32, imm32
  t[0xC0] = t[0xC1] = ModRM(3, 1);  // shifts by imm8
  t[0xC2] = Plain(3);               // ret imm16
  t[0xC3] = Plain(1);               // ret
  t[0xC4] = t[0xC5] = ModRM(2, 1);  // les, lds
  t[0xC6] = ModRM(3, 1);            // mov r/m8, imm8
  t[0xC7] = ModRMImm(6, 4, 1);      // mov r/m32, imm32
  t[0xC8] = Plain(4);               // enter
  t[0xC9] = Plain(1);               // leave
  t[0xCA] = Plain(3);               // retf imm16
  t[0xCB] = Plain(1);
  t[0xCC] = Unknown(1);             // int3
  t[0xCD] = Plain(2);               // int imm8
  t[0xCE] = t[0xCF] = Plain(1);
  Range(t, 0xD0, 0xD3, [](int) { return ModRM(2, 1); });  // shifts by 1 and CL
  t[0xD4] = t[0xD5] = Plain(2);                           // aam, aad
  t[0xD6] = t[0xD7] = Plain(1);
  Range(t, 0xD8, 0xDF, [](int) { return ModRM(2, 1); });  // floating point
  Range(t, 0xE0, 0xE3, [](int) { return Rel8(2, 1); });   // loop, jecxz
  Range(t, 0xE4, 0xE7, [](int) { return Plain(2); });     // in, out imm8
  t[0xE8] = Rel32(5, 3, 1);  // call rel32
  t[0xE9] = Rel32(5, 3, 1);  // jmp rel32
  t[0xEA] = Imm(7, 5);       // jmp far ptr16:32
  t[0xEB] = Rel8(2, 1);      // jmp rel8
  Range(t, 0xEC, 0xEF, [](int) { return Plain(1); });
  t[0xF0] = t[0xF2] = t[0xF3] = Handled(Kind::kPrefix);
  t[0xF1] = t[0xF4] = t[0xF5] = Plain(1);
  t[0xF6] = Handled(Kind::kGroupF6, 2, 1);
  t[0xF7] = Handled(Kind::kGroupF7, 2, 1);
  Range(t, 0xF8, 0xFD, [](int) { return Plain(1); });
  t[0xFE] = ModRM(2, 1);
  t[0xFF] = Handled(Kind::kGroupFF, 2, 1);
  return t;
}

// The map after the 0F escape (lengths include the 0F byte).
constexpr std::array<Opcode, 256> MakeTwoByteMap() {
  std::array<Opcode, 256> t{};
  Range(t, 0x00, 0x03, [](int) { return ModRM(3, 2); });  // groups 6, 7, lar, lsl
  t[0x06] = t[0x08] = t[0x09] = t[0x0B] = t[0x0E] = Plain(2);  // clts, invd, wbinvd, ud2, femms
  t[0x0D] = ModRM(3, 2);                                   // prefetch
  t[0x0F] = ModRM(4, 2);                                   // 3DNow! with its suffix byte
  Range(t, 0x10, 0x23, [](int) { return ModRM(3, 2); });  // SSE moves, hint nops, mov cr/dr
  Range(t, 0x28, 0x2F, [](int) { return ModRM(3, 2); });
  Range(t, 0x30, 0x35, [](int) { return Plain(2); });  // wrmsr, rdtsc, rdmsr, rdpmc, sysenter, sysexit
  t[0x37] = Plain(2);                                 // getsec
  t[0x38] = ModRM(4, 3);                              // 0F 38 xx /r
  t[0x3A] = ModRM(5, 3);                              // 0F 3A xx /r ib
  Range(t, 0x40, 0x6F, [](int) { return ModRM(3, 2); });  // cmovcc, SSE, MMX
  Range(t, 0x70, 0x73, [](int) { return ModRM(4, 2); });  // pshuf, shifts by imm8
  Range(t, 0x74, 0x76, [](int) { return ModRM(3, 2); });
  t[0x77] = Plain(2);  // emms
  t[0x78] = t[0x79] = ModRM(3, 2);
  Range(t, 0x7C, 0x7F, [](int) { return ModRM(3, 2); });
  Range(t, 0x80, 0x8F, [](int) { return Rel32(6, 4, 2); });  // jcc rel32
  Range(t, 0x90, 0x9F, [](int) { return ModRM(3, 2); });     // setcc
  t[0xA0] = t[0xA1] = t[0xA2] = t[0xA8] = t[0xA9] = t[0xAA] = Plain(2);  // push/pop fs gs, cpuid, rsm
  t[0xA3] = t[0xA5] = t[0xAB] = t[0xAD] = t[0xAE] = t[0xAF] = ModRM(3, 2);
  t[0xA4] = t[0xAC] = ModRM(4, 2);  // shld, shrd by imm8
  Range(t, 0xB0, 0xBF, [](int) { return ModRM(3, 2); });
  t[0xBA] = ModRM(4, 2);  // group 8 with imm8
  t[0xC0] = t[0xC1] = t[0xC3] = t[0xC7] = ModRM(3, 2);
  t[0xC2] = t[0xC4] = t[0xC5] = t[0xC6] = ModRM(4, 2);
  Range(t, 0xC8, 0xCF, [](int) { return Plain(2); });  // bswap
  Range(t, 0xD0, 0xFF, [](int) { return ModRM(3, 2); });
  return t;
}

constexpr std::uint8_t kSib = 0x80;  // the ModRM form has a SIB byte (counted)

// The bytes following a ModRM byte under 32-bit addressing.
constexpr std::array<std::uint8_t, 256> MakeModRMMap() {
  std::array<std::uint8_t, 256> t{};
  for (int m = 0; m < 256; ++m) {
    const int mod = m >> 6, rm = m & 7;
    std::uint8_t extra = 0;
    if (mod == 0) extra = rm == 4 ? (1 | kSib) : rm == 5 ? 4 : 0;
    if (mod == 1) extra = rm == 4 ? (2 | kSib) : 1;
    if (mod == 2) extra = rm == 4 ? (5 | kSib) : 4;
    t[m] = extra;
  }
  return t;
}

constexpr std::array<Opcode, 256> kOneByte = MakeOneByteMap();
constexpr std::array<Opcode, 256> kTwoByte = MakeTwoByteMap();
constexpr std::array<std::uint8_t, 256> kModRM = MakeModRMMap();

// The bytes following a ModRM byte under 16-bit addressing (67 prefix).
std::size_t ModRMExtra16(std::uint8_t m) {
  const int mod = m >> 6, rm = m & 7;
  if (mod == 0) return rm == 6 ? 2 : 0;
  if (mod == 1) return 1;
  if (mod == 2) return 2;
  return 0;
}

constexpr std::size_t kMaxInstruction = 15;
constexpr std::size_t kMinPatch = 5;
constexpr std::size_t kMaxPatch = 26;
constexpr std::uint8_t kJmp = 0xE9;
constexpr std::uint8_t kInt3 = 0xCC;

thread_local std::uint32_t t_lastError = 0;

std::uint32_t Get32(const std::uint8_t* p) {
  std::uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}
void Put32(std::uint8_t* p, std::uint32_t v) { std::memcpy(p, &v, 4); }

// A decoded instruction: its bytes, the place and size of its relative operand.
struct Decoded {
  std::size_t length = 0;
  std::size_t relAt = 0;  // offset of the relative operand in the instruction
  std::size_t relSize = 0;
  Instruction info;
};

bool Decode(const CodeSpace& code, std::uint32_t src, Decoded& d) {
  const auto byteAt = [&](std::size_t i, std::uint8_t& b) {
    const std::uint8_t* p = code.At(src + static_cast<std::uint32_t>(i), 1);
    if (p == nullptr || i >= kMaxInstruction) return false;
    b = *p;
    return true;
  };
  bool operand16 = false, address16 = false;
  std::size_t start = 0;  // the opcode's offset after the prefixes
  std::uint8_t op = 0;
  Opcode e;
  for (;;) {
    if (!byteAt(start, op)) return false;
    e = kOneByte[op];
    if (e.kind == Kind::kPrefix || e.kind == Kind::kOperandSize || e.kind == Kind::kAddressSize) {
      operand16 |= e.kind == Kind::kOperandSize;
      address16 |= e.kind == Kind::kAddressSize;
      ++start;
      continue;
    }
    break;
  }
  bool twoByte = false;
  std::uint8_t op2 = 0;
  if (e.kind == Kind::kEscape0F) {
    if (!byteAt(start + 1, op2)) return false;
    e = kTwoByte[op2];
    twoByte = true;
  }
  if (e.kind == Kind::kInvalid) return false;
  std::size_t length = start + ((e.addressSized ? address16 : operand16) ? e.len16 : e.len32);
  std::uint8_t m = 0;
  if (e.modrm != 0) {
    if (!byteAt(start + e.modrm, m)) return false;
    if (address16) {
      length += ModRMExtra16(m);
    } else {
      length += kModRM[m] & ~kSib;
      std::uint8_t sib = 0;
      if ((kModRM[m] & kSib) && (m >> 6) == 0) {
        if (!byteAt(start + e.modrm + 1, sib)) return false;
        if ((sib & 7) == 5) length += 4;  // no base: a 32-bit displacement follows
      }
    }
  }
  const int reg = (m >> 3) & 7;
  if (e.kind == Kind::kGroupF6 && reg == 0) length += 1;
  if (e.kind == Kind::kGroupF7 && reg == 0) length += operand16 ? 2 : 4;
  d = Decoded{};
  d.info.unknownTarget = e.unknownTarget;
  if (e.kind == Kind::kGroupFF) {
    if ((m == 0x15 || m == 0x25) && !address16) {
      std::uint8_t b[4];
      for (std::size_t i = 0; i < 4; ++i) {
        if (!byteAt(start + 2 + i, b[i])) return false;
      }
      std::uint32_t target = 0;
      if (code.Read32(Get32(b), target)) d.info.target = target;
    } else if (reg >= 2 && reg <= 5) {
      d.info.unknownTarget = true;
    }
  }
  // Every byte of the instruction must lie in the buffer.
  std::uint8_t last = 0;
  if (length == 0 || !byteAt(length - 1, last)) return false;
  d.length = length;
  if (e.relSize != 0) {
    d.relAt = start + e.relPos;
    d.relSize = (e.relSize == 4 && operand16) ? 2 : e.relSize;
    const std::uint8_t* p = code.At(src + static_cast<std::uint32_t>(d.relAt), d.relSize);
    std::int32_t disp = 0;
    if (d.relSize == 1) disp = static_cast<std::int8_t>(p[0]);
    if (d.relSize == 2) disp = static_cast<std::int16_t>(p[0] | (p[1] << 8));
    if (d.relSize == 4) disp = static_cast<std::int32_t>(Get32(p));
    d.info.target = src + static_cast<std::uint32_t>(length) + static_cast<std::uint32_t>(disp);
  }
  d.info.length = static_cast<std::uint32_t>(length);
  d.info.endsFlow = (!twoByte && (op == kJmp || op == 0xC2 || op == 0xC3)) ||
                    (!twoByte && op == 0xFF && (m == 0x25 || m == 0xE0));
  return true;
}

// Copies whole instructions from src until at least n bytes are covered, to
// dst (room bytes, to live at dstAddress), relocated.  Returns the bytes
// copied; 0 when an instruction cannot be decoded, relocated or placed.
std::size_t CopyInstructions(const CodeSpace& code, std::uint32_t src, std::size_t n,
                             std::uint8_t* dst, std::uint32_t dstAddress, std::size_t room) {
  std::size_t done = 0;
  while (done < n) {
    const std::uint32_t from = src + static_cast<std::uint32_t>(done);
    std::uint8_t buf[kMaxInstruction];
    const std::uint32_t next =
        CopyInstruction(code, from, buf, dstAddress + static_cast<std::uint32_t>(done));
    if (next == 0 || next - from > room - done) return 0;
    std::memcpy(dst + done, buf, next - from);
    done += next - from;
  }
  return done;
}

void PutJump(std::uint8_t* p, std::uint32_t from, std::uint32_t to) {
  p[0] = kJmp;
  Put32(p + 1, to - (from + 5));
}

}  // namespace

std::uint8_t* CodeSpace::At(std::uint32_t addr, std::size_t n) {
  const std::uint64_t offset = std::uint64_t{addr} - base_;
  if (addr < base_ || offset > bytes_.size() || bytes_.size() - offset < n) return nullptr;
  return bytes_.data() + offset;
}

const std::uint8_t* CodeSpace::At(std::uint32_t addr, std::size_t n) const {
  return const_cast<CodeSpace*>(this)->At(addr, n);
}

bool CodeSpace::Read32(std::uint32_t addr, std::uint32_t& value) const {
  const std::uint8_t* p = At(addr, 4);
  if (p == nullptr) return false;
  value = Get32(p);
  return true;
}

std::uint32_t CopyInstruction(const CodeSpace& code, std::uint32_t src, std::uint8_t* dst,
                              std::uint32_t dstAddress, Instruction* info) {
  Decoded d;
  if (!Decode(code, src, d)) return 0;
  if (dst != nullptr) {
    std::uint8_t bytes[kMaxInstruction];
    std::memcpy(bytes, code.At(src, d.length), d.length);
    if (d.relSize != 0) {
      // Same target from the new place: old displacement + source - destination.
      const std::uint32_t disp = *d.info.target - (dstAddress + static_cast<std::uint32_t>(d.length));
      const auto value = static_cast<std::int32_t>(disp);
      if (d.relSize == 1) {
        if (value < -128 || value > 127) return 0;
        bytes[d.relAt] = static_cast<std::uint8_t>(value);
      } else if (d.relSize == 2) {
        if (value < -32768 || value > 32767) return 0;
        bytes[d.relAt] = static_cast<std::uint8_t>(value);
        bytes[d.relAt + 1] = static_cast<std::uint8_t>(value >> 8);
      } else {
        Put32(bytes + d.relAt, disp);
      }
    }
    std::memcpy(dst, bytes, d.length);
  }
  if (info != nullptr) *info = d.info;
  return src + static_cast<std::uint32_t>(d.length);
}

std::uint32_t ResolveCodeAddress(const CodeSpace& code, std::uint32_t address) {
  if (const std::uint8_t* p = code.At(address, 5); p != nullptr && p[0] == kJmp) {
    return address + 5 + Get32(p + 1);
  }
  if (const std::uint8_t* p = code.At(address, 6); p != nullptr && p[0] == 0xFF && p[1] == 0x25) {
    std::uint32_t target = 0;
    return code.Read32(Get32(p + 2), target) ? target : 0;
  }
  return address;
}

bool EmitAddressRoutine(CodeSpace& code, std::uint32_t at, std::uint32_t function) {
  std::uint8_t* p = code.At(at, kAddressRoutineSize);
  if (p == nullptr) return false;
  p[0] = 0xB8;
  Put32(p + 1, function);
  p[5] = 0xC3;
  return true;
}

bool EmitTrampoline(CodeSpace& code, std::uint32_t at, std::uint32_t routine) {
  std::uint8_t* p = code.At(at, kTrampolineSize);
  if (p == nullptr) return false;
  std::memset(p, kInt3, kTrampolineSize);
  p[0] = p[1] = 0x90;
  p[2] = 0xE8;
  Put32(p + 3, routine - (at + 7));
  p[7] = 0xFF;
  p[8] = 0xE0;
  p[31] = 0;
  return true;
}

plat::BOOL PatchFunctionEntry(CodeSpace& code, std::uint32_t trampoline, std::uint32_t replacement) {
  std::uint8_t* tramp = code.At(trampoline, kTrampolineSize);
  if (tramp == nullptr || tramp[0] != 0x90 || tramp[1] != 0x90 || tramp[2] != 0xE8 ||
      tramp[7] != 0xFF || tramp[8] != 0xE0) {
    return 0;
  }
  // The routine the trampoline calls hands out the function's address.
  const std::uint32_t routine = trampoline + 7 + Get32(tramp + 3);
  const std::uint8_t* r = code.At(routine, kAddressRoutineSize);
  if (r == nullptr || r[0] != 0xB8 || r[5] != 0xC3) return 0;
  const std::uint32_t function = ResolveCodeAddress(code, Get32(r + 1));
  const std::uint32_t target = ResolveCodeAddress(code, replacement);
  if (function == 0 || target == 0) return 0;

  // Whole instructions covering the jump, or up to one that ends the flow.
  std::size_t n = 0;
  while (n < kMinPatch) {
    Instruction info;
    const std::uint32_t next =
        CopyInstruction(code, function + static_cast<std::uint32_t>(n), nullptr, 0, &info);
    if (next == 0) return 0;
    n += info.length;
    if (info.endsFlow) break;
  }
  if (n < kMinPatch || n > kMaxPatch) return 0;
  std::uint8_t* entry = code.At(function, n);
  if (entry == nullptr) return 0;

  // Build the trampoline aside, so a failure leaves it at rest.
  std::uint8_t moved[kTrampolineSize];
  std::memcpy(moved, tramp, kTrampolineSize);
  if (CopyInstructions(code, function, n, moved, trampoline, kMaxPatch) != n) return 0;
  PutJump(moved + n, trampoline + static_cast<std::uint32_t>(n),
          function + static_cast<std::uint32_t>(n));
  moved[kTrampolineSize - 1] = static_cast<std::uint8_t>(n);

  std::memcpy(tramp, moved, kTrampolineSize);
  PutJump(entry, function, target);
  std::memset(entry + 5, kInt3, n - 5);
  return 1;
}

plat::BOOL RestoreFunctionEntry(CodeSpace& code, std::uint32_t trampoline, std::uint32_t replacement) {
  const auto fail = [](std::uint32_t error) {
    t_lastError = error;
    return 0;
  };
  const std::uint8_t* tramp = code.At(trampoline, kTrampolineSize);
  if (tramp == nullptr) return fail(kErrorInvalidHandle);
  // The moved bytes and the jump back must both lie inside the trampoline.
  const std::size_t n = tramp[kTrampolineSize - 1];
  if (n < 1 || n > kMaxPatch || tramp[n] != kJmp) return fail(kErrorInvalidHandle);
  const std::uint32_t back = trampoline + static_cast<std::uint32_t>(n) + 5 + Get32(tramp + n + 1);
  const std::uint32_t function = back - static_cast<std::uint32_t>(n);
  std::uint8_t* entry = code.At(function, std::max(n, kMinPatch));
  if (entry == nullptr || entry[0] != kJmp) return fail(kErrorInvalidBlock);
  if (function + 5 + Get32(entry + 1) != ResolveCodeAddress(code, replacement)) {
    return fail(kErrorInvalidAccess);
  }
  std::uint8_t restored[kMaxPatch + kMaxInstruction];
  if (CopyInstructions(code, trampoline, n, restored, function, sizeof restored) != n) {
    return fail(kErrorInvalidData);
  }
  std::memcpy(entry, restored, n);
  return 1;
}

std::uint32_t HookEngineLastError() { return t_lastError; }
