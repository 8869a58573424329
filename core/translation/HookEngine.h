// The code-patching hook engine: the first instructions of a function are
// moved into a 32-byte trampoline and replaced by a jump to a replacement,
// so every caller reaches the replacement and the replacement reaches the
// function through the trampoline.
//
// The engine works on 32-bit x86 code held in a caller's buffer whose bytes
// are seen at 32-bit addresses (CodeSpace); it never touches the code of
// this process.  Page protection and instruction-cache flushing have no
// counterpart in such a buffer.
#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include <plat/types.h>

// 32-bit code in a caller's buffer, the first byte at address `base`.
class CodeSpace {
 public:
  CodeSpace(std::span<std::uint8_t> bytes, std::uint32_t base) : bytes_(bytes), base_(base) {}

  std::uint32_t Base() const { return base_; }
  // The n bytes at addr; null unless all of them lie in the buffer.
  std::uint8_t* At(std::uint32_t addr, std::size_t n);
  const std::uint8_t* At(std::uint32_t addr, std::size_t n) const;
  bool Read32(std::uint32_t addr, std::uint32_t& value) const;

 private:
  std::span<std::uint8_t> bytes_;
  std::uint32_t base_;
};

// What the decoder learnt about one instruction.
struct Instruction {
  std::uint32_t length = 0;
  bool endsFlow = false;       // E9, FF 25, FF E0, C2, C3: no fall-through
  bool unknownTarget = false;  // indirect transfers through registers or memory, CC
  std::optional<std::uint32_t> target;  // relative transfers; FF 15 / FF 25 through a readable address
};

// Decodes the 32-bit instruction at src (prefixes, one-byte and 0F maps,
// ModRM and SIB) and, when dst is given, copies it there with its relative
// operand rewritten for the address dstAddress.  Returns the address of the
// next source instruction; 0 when the bytes are no known instruction, run
// past the buffer, or a relocated relative operand no longer fits its size.
std::uint32_t CopyInstruction(const CodeSpace& code, std::uint32_t src, std::uint8_t* dst,
                              std::uint32_t dstAddress, Instruction* info = nullptr);

// A relative jump (E9) is followed to its destination, an indirect jump
// through memory (FF 25) to the address stored there; other code is its own
// address.  0 when the jump leads through memory outside the buffer.
std::uint32_t ResolveCodeAddress(const CodeSpace& code, std::uint32_t address);

constexpr std::size_t kTrampolineSize = 32;
constexpr std::size_t kAddressRoutineSize = 6;

// The routine a trampoline calls for its function's address: B8 <address> C3
// (mov eax, address; ret).
bool EmitAddressRoutine(CodeSpace& code, std::uint32_t at, std::uint32_t function);
// A trampoline at rest: 90 90 E8 <routine> FF E0 (calling it runs the
// function), the rest int3 bytes and byte 31 zero.
bool EmitTrampoline(CodeSpace& code, std::uint32_t at, std::uint32_t routine);

// Last-error codes of RestoreFunctionEntry.
enum : std::uint32_t {
  kErrorInvalidHandle = 6,   // the trampoline holds no moved instructions
  kErrorInvalidBlock = 9,    // the function no longer starts with a jump
  kErrorInvalidAccess = 12,  // the function's jump leads elsewhere (patched again)
  kErrorInvalidData = 13,    // the moved instructions do not decode to their length
};

// Moves the function's first whole instructions (5 to 26 bytes) into the
// at-rest trampoline, relocated, followed by a jump back; the function's
// entry becomes a jump to the replacement padded with int3.  0 and nothing
// changed when the trampoline is not at rest, the function cannot be
// resolved or its entry cannot be moved.
plat::BOOL PatchFunctionEntry(CodeSpace& code, std::uint32_t trampoline, std::uint32_t replacement);
// Copies the moved instructions back to the function.  0 with the last-error
// code set (above) and nothing changed when that cannot be done.  The
// trampoline keeps its contents.
plat::BOOL RestoreFunctionEntry(CodeSpace& code, std::uint32_t trampoline, std::uint32_t replacement);
// The error of this thread's last failed RestoreFunctionEntry.
std::uint32_t HookEngineLastError();
