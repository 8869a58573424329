// The entry point every fuzz target defines.  libFuzzer calls it when the
// targets are built with -fsanitize=fuzzer (HUBRIX_FUZZ); otherwise
// FuzzReplay.cpp drives it over a seed corpus and its mutations.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

// A broken invariant of a parser: report it and abort, so both drivers see a crash.
#define FUZZ_CHECK(cond)                                                              \
  do {                                                                                \
    if (!(cond)) {                                                                    \
      std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond); \
      std::abort();                                                                   \
    }                                                                                 \
  } while (0)
