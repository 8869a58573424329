/*
 * Checks the hook engine on byte buffers that stand for 32-bit x86 code; nothing in them is run.
 * Patching replaces the first bytes of a function with a jump to a replacement and moves the
 * displaced instructions into a trampoline, followed by a jump back. The trampoline also keeps the
 * moved length, so restoring needs only it and the replacement's address. Instruction lengths are
 * tested first, because both steps have to handle whole instructions. The refusal tests compare
 * the entire buffer, since a step that returns 0 must leave the bytes as they were.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "translation/HookEngine.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// The address that byte 0 of the buffer pretends to have. The others must stay within its 0x1000
// bytes and far enough apart that the 32-byte trampoline and the 256 bytes compared after a
// restore do not overlap other parts.
constexpr std::uint32_t kBase = 0x00401000;
constexpr std::uint32_t kRoutine = kBase + 0x000;
constexpr std::uint32_t kTrampoline = kBase + 0x040;
constexpr std::uint32_t kStub = kBase + 0x180;     // FF 25 through kSlot
constexpr std::uint32_t kFunction = kBase + 0x200;
constexpr std::uint32_t kReplacement = kBase + 0x400;
constexpr std::uint32_t kOther = kBase + 0x480;    // another module's replacement
constexpr std::uint32_t kFar = kBase + 0x800;      // a target of relative operands
constexpr std::uint32_t kSlot = kBase + 0x900;     // an import slot holding kFunction

void Put32(Bytes& b, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
// A relative operand at the end of an instruction that starts at `at` and is `len` long.
Bytes Rel(Bytes prefix, std::uint32_t at, std::size_t len, std::uint32_t target) {
  // x86 counts a relative operand from the end of the instruction: for a 5-byte jump at 0x401200
  // to 0x401800 it is 0x5FB. A target further back wraps round in unsigned arithmetic to the right
  // negative value.
  Put32(prefix, target - (at + static_cast<std::uint32_t>(len)));
  return prefix;
}
Bytes Abs(Bytes prefix, std::uint32_t value) {
  Put32(prefix, value);
  return prefix;
}

// A 4 KiB code buffer: address routine, trampoline at rest, an import stub
// and slot, the function's entry followed by int3 bytes, a replacement.
struct Code {
  Bytes bytes = Bytes(0x1000, 0xCC);
  // space is a view of bytes, which must therefore be declared, and so built, first.
  CodeSpace space{bytes, kBase};

  // With kStub as routineReturns the engine has to follow the stub through kSlot to reach
  // kFunction; the default leads there directly.
  explicit Code(const Bytes& entry, std::uint32_t routineReturns = kFunction) {
    EXPECT_TRUE(EmitAddressRoutine(space, kRoutine, routineReturns));
    EXPECT_TRUE(EmitTrampoline(space, kTrampoline, kRoutine));
    const Bytes stub = Abs({0xFF, 0x25}, kSlot);
    std::memcpy(At(kStub), stub.data(), stub.size());
    const Bytes slot = Abs({}, kFunction);
    std::memcpy(At(kSlot), slot.data(), slot.size());
    std::memcpy(At(kFunction), entry.data(), entry.size());
    *At(kReplacement) = 0xC3;
    *At(kOther) = 0xC3;
  }
  std::uint8_t* At(std::uint32_t addr) { return bytes.data() + (addr - kBase); }
  Bytes Range(std::uint32_t addr, std::size_t n) { return Bytes(At(addr), At(addr) + n); }
  // With a null destination CopyInstruction only decodes. The result is 0 if the instruction has
  // no known target.
  std::uint32_t JumpTarget(std::uint32_t addr) {
    Instruction info;
    EXPECT_NE(CopyInstruction(space, addr, nullptr, 0, &info), 0u);
    return info.target.value_or(0);
  }
};

TEST(HookEngine, InstructionLengths) {
  // Prefixes change the length of what follows: 81 EC takes a 4-byte immediate and 6 bytes in all,
  // but with 0x66 in front the immediate shrinks to 2 bytes and the whole to 5.
  struct Case {
    Bytes code;
    std::uint32_t length;
    bool endsFlow = false;
    // Set where the bytes do not tell the target, as in a jump or call through EAX.
    bool unknown = false;
  } cases[] = {
      {{0x90}, 1},
      {{0x55}, 1},
      {{0x8B, 0xEC}, 2},
      {{0x83, 0xEC, 0x10}, 3},
      {{0x81, 0xEC, 0x00, 0x01, 0x00, 0x00}, 6},
      {{0x66, 0x81, 0xEC, 0x00, 0x01}, 5},
      {{0x8B, 0x44, 0x24, 0x08}, 4},                    // SIB + disp8
      {{0x8B, 0x04, 0x25, 0x78, 0x56, 0x34, 0x12}, 7},  // SIB without base: disp32
      {{0x8B, 0x84, 0x24, 0x00, 0x01, 0x00, 0x00}, 7},  // SIB + disp32
      {{0x8B, 0x05, 0x78, 0x56, 0x34, 0x12}, 6},        // disp32
      {{0xC7, 0x45, 0xFC, 0, 0, 0, 0}, 7},
      {{0xA1, 0x78, 0x56, 0x34, 0x12}, 5},
      {{0x67, 0xA1, 0x34, 0x12}, 4},  // 16-bit address
      {{0x67, 0x8B, 0x46, 0x08}, 4},  // 16-bit ModRM [bp+disp8]
      {{0x68, 0, 0, 0x40, 0}, 5},
      {{0x66, 0x68, 0x34, 0x12}, 4},
      {{0x6A, 0x01}, 2},
      {{0xE8, 0, 0, 0, 0}, 5},
      {{0x66, 0xE8, 0, 0}, 4},
      {{0x74, 0x05}, 2},
      {{0x0F, 0x84, 0, 0, 0, 0}, 6},
      {{0x66, 0x0F, 0x84, 0, 0}, 5},
      {{0x0F, 0xB6, 0xC0}, 3},
      {{0x0F, 0xBA, 0xE0, 0x03}, 4},
      {{0x0F, 0x38, 0x00, 0xC1}, 4},
      {{0x66, 0x0F, 0x3A, 0x0F, 0xC1, 0x08}, 6},
      {{0xF6, 0xC1, 0x01}, 3},  // test cl, imm8
      {{0xF6, 0xD1}, 2},        // not cl
      {{0xF7, 0xC1, 0, 0, 0, 0}, 6},
      {{0x66, 0xF7, 0xC1, 0x34, 0x12}, 5},
      {{0xF7, 0xD8}, 2},
      {{0xFF, 0x15, 0, 0, 0, 0}, 6},
      {{0xFF, 0x25, 0, 0, 0, 0}, 6, true},
      {{0xFF, 0xE0}, 2, true, true},
      {{0xFF, 0xD0}, 2, false, true},
      {{0xFF, 0x30}, 2},
      {{0xE9, 0, 0, 0, 0}, 5, true},
      {{0xEB, 0x00}, 2},
      {{0xC2, 0x08, 0x00}, 3, true},
      {{0xC3}, 1, true},
      {{0xCC}, 1, false, true},
      {{0xC8, 0x10, 0x00, 0x00}, 4},
      {{0xF3, 0xA5}, 2},
      {{0x64, 0xA1, 0, 0, 0, 0}, 6},
      {{0xD9, 0x45, 0x08}, 3},
  };
  for (const Case& c : cases) {
    Bytes buf = c.code;
    CodeSpace space(buf, kBase);
    Instruction info;
    EXPECT_EQ(CopyInstruction(space, kBase, nullptr, 0, &info), kBase + c.length)
        << ::testing::PrintToString(c.code);
    EXPECT_EQ(info.endsFlow, c.endsFlow) << ::testing::PrintToString(c.code);
    EXPECT_EQ(info.unknownTarget, c.unknown) << ::testing::PrintToString(c.code);
    // An instruction cut short is not decoded.
    CodeSpace cut(std::span<std::uint8_t>(buf.data(), buf.size() - 1), kBase);
    EXPECT_EQ(CopyInstruction(cut, kBase, nullptr, 0), 0u) << ::testing::PrintToString(c.code);
  }
  Bytes invalid = {0x0F, 0x04};
  EXPECT_EQ(CopyInstruction(CodeSpace(invalid, kBase), kBase, nullptr, 0), 0u);
}

TEST(HookEngine, PatchMovesRelocatesAndRestores) {
  struct Case {
    const char* name;
    Bytes entry;
    std::uint32_t routineReturns;
    // The length of the whole instructions that cover the 5-byte jump: in the first case push and
    // mov give 3, too few, so sub is moved too and n is 6.
    std::size_t n;
  } cases[] = {
      {"push/mov/sub prologue", {0x55, 0x8B, 0xEC, 0x83, 0xEC, 0x10}, kFunction, 6},
      // An entry another module patched, reached through an import stub.
      {"E9 entry", Rel({0xE9}, kFunction, 5, kFar), kStub, 5},
      {"call in the prologue", Rel({0xE8}, kFunction, 5, kFar), kFunction, 5},
      {"jcc rel32", Rel({0x55, 0x0F, 0x84}, kFunction, 7, kFar), kFunction, 7},
      {"SIB without base", {0x8B, 0x04, 0x25, 0x78, 0x56, 0x34, 0x12}, kFunction, 7},
      {"16-bit immediate", {0x66, 0xB8, 0x34, 0x12, 0x90}, kFunction, 5},
      {"call through memory", Abs({0xFF, 0x15}, kSlot), kFunction, 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Code code(c.entry, c.routineReturns);
    const Bytes before = code.bytes;
    // In the stub case the engine goes through the stub but patches the E9 at kFunction itself
    // instead of following it further.
    ASSERT_EQ(PatchFunctionEntry(code.space, kTrampoline, kReplacement), 1);

    // The moved instructions reach their old targets from the trampoline.
    std::uint32_t src = kFunction, dst = kTrampoline;
    // The entry has been overwritten by now, so the old instructions are decoded from a copy of
    // the earlier bytes at the same base address.
    Bytes original(code.bytes.size());
    CodeSpace old(original, kBase);
    std::memcpy(original.data(), before.data(), before.size());
    while (src < kFunction + c.n) {
      Instruction a, b;
      const std::uint32_t nextSrc = CopyInstruction(old, src, nullptr, 0, &a);
      const std::uint32_t nextDst = CopyInstruction(code.space, dst, nullptr, 0, &b);
      ASSERT_NE(nextSrc, 0u);
      ASSERT_EQ(nextDst - dst, nextSrc - src);
      // The targets are equal because the operand was adjusted: the call at 0x401200 to 0x401800
      // holds 0x5FB, and 0x7BB once it stands at 0x401040.
      EXPECT_EQ(a.target, b.target);
      src = nextSrc;
      dst = nextDst;
    }
    EXPECT_EQ(*code.At(kTrampoline + c.n), 0xE9);
    EXPECT_EQ(code.JumpTarget(kTrampoline + c.n), kFunction + c.n);
    EXPECT_EQ(*code.At(kTrampoline + 31), c.n);
    EXPECT_EQ(code.JumpTarget(kFunction), kReplacement);
    // Moved bytes beyond the jump are filled with int3; with n equal to 5 both sides are empty.
    EXPECT_EQ(code.Range(kFunction + 5, c.n - 5), Bytes(c.n - 5, 0xCC));

    // A second install finds the trampoline changed and changes nothing.
    const Bytes patched = code.bytes;
    EXPECT_EQ(PatchFunctionEntry(code.space, kTrampoline, kReplacement), 0);
    EXPECT_EQ(code.bytes, patched);

    ASSERT_EQ(RestoreFunctionEntry(code.space, kTrampoline, kReplacement), 1);
    EXPECT_EQ(code.Range(kFunction, 0x100), Bytes(before.begin() + 0x200, before.begin() + 0x300));
  }
}

TEST(HookEngine, PatchRefusesEntriesItCannotMove) {
  struct Case {
    const char* name;
    Bytes entry;
  } cases[] = {
      {"C3 first", {0xC3, 0x90, 0x90, 0x90, 0x90, 0x90}},
      {"C2 first", {0xC2, 0x08, 0x00, 0x90, 0x90, 0x90}},
      {"jump through EAX first", {0xFF, 0xE0, 0x90, 0x90, 0x90}},
      {"undecodable", {0x0F, 0x04, 0x90, 0x90, 0x90}},
      // A short jump cannot reach its target from the trampoline.
      {"short jump", {0xEB, 0x10, 0x90, 0x90, 0x90}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Code code(c.entry);
    const Bytes before = code.bytes;
    EXPECT_EQ(PatchFunctionEntry(code.space, kTrampoline, kReplacement), 0);
    EXPECT_EQ(code.bytes, before);
  }
  // A trampoline whose routine is not an address routine, or one outside the buffer.
  Code code({0x55, 0x8B, 0xEC, 0x83, 0xEC, 0x10});
  *code.At(kRoutine) = 0x90;
  const Bytes before = code.bytes;
  EXPECT_EQ(PatchFunctionEntry(code.space, kTrampoline, kReplacement), 0);
  // Only 16 bytes are left from here to the end of the buffer, while the length byte alone lies at
  // offset 31.
  EXPECT_EQ(PatchFunctionEntry(code.space, kBase + 0xFF0, kReplacement), 0);
  EXPECT_EQ(code.bytes, before);
}

TEST(HookEngine, RestoreErrors) {
  // These instructions are 6 bytes long, so in a patched trampoline the jump back is at offset 6
  // and the length at 31.
  const Bytes prologue = {0x55, 0x8B, 0xEC, 0x83, 0xEC, 0x10};
  struct Case {
    const char* name;
    bool patch;
    void (*damage)(Code&);
    std::uint32_t error;
  } cases[] = {
      {"trampoline at rest", false, [](Code&) {}, kErrorInvalidHandle},
      {"no jump after the moved bytes", true, [](Code& c) { *c.At(kTrampoline + 6) = 0x90; },
       kErrorInvalidHandle},
      {"moved length out of range", true, [](Code& c) { *c.At(kTrampoline + 31) = 31; },
       kErrorInvalidHandle},
      {"entry no longer a jump", true, [](Code& c) { *c.At(kFunction) = 0x55; }, kErrorInvalidBlock},
      {"patched again by another module", true,
       [](Code& c) {
         const Bytes jump = Rel({0xE9}, kFunction, 5, kOther);
         std::memcpy(c.At(kFunction), jump.data(), jump.size());
       },
       kErrorInvalidAccess},
      {"moved bytes damaged", true, [](Code& c) { *c.At(kTrampoline) = 0xB8; }, kErrorInvalidData},
  };
  // In the last case 0xB8 turns the moved bytes into a 5-byte instruction, and the next one, 10
  // E9, reaches up to offset 7: the lengths no longer add up to the stored 6. An entry that jumps
  // to kOther is refused because restoring it would cut off that other hook.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Code code(prologue);
    if (c.patch) {
      ASSERT_EQ(PatchFunctionEntry(code.space, kTrampoline, kReplacement), 1);
    }
    c.damage(code);
    // Taken after the damage, so the comparison covers only what the restore did.
    const Bytes before = code.bytes;
    EXPECT_EQ(RestoreFunctionEntry(code.space, kTrampoline, kReplacement), 0);
    EXPECT_EQ(HookEngineLastError(), c.error);
    EXPECT_EQ(code.bytes, before);
  }
}

TEST(HookEngine, ResolvesJumpsAndImportStubs) {
  Code code({0x55});
  const Bytes jump = Rel({0xE9}, kBase + 0x600, 5, kFar);
  std::memcpy(code.At(kBase + 0x600), jump.data(), jump.size());
  EXPECT_EQ(ResolveCodeAddress(code.space, kBase + 0x600), kFar);
  EXPECT_EQ(ResolveCodeAddress(code.space, kStub), kFunction);
  EXPECT_EQ(ResolveCodeAddress(code.space, kFunction), kFunction);
  // A replacement reached through a jump: the entry jumps to where it leads.
  Code prologue({0x55, 0x8B, 0xEC, 0x83, 0xEC, 0x10});
  std::memcpy(prologue.At(kBase + 0x600), jump.data(), jump.size());
  ASSERT_EQ(PatchFunctionEntry(prologue.space, kTrampoline, kBase + 0x600), 1);
  EXPECT_EQ(prologue.JumpTarget(kFunction), kFar);
  // Restoring gets the unresolved address too, so it has to follow the jump as well; otherwise the
  // entry's jump to kFar would look like another module's.
  EXPECT_EQ(RestoreFunctionEntry(prologue.space, kTrampoline, kBase + 0x600), 1);
}

}  // namespace
