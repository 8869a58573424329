// Replays a fuzz target without libFuzzer: every file of the given corpus
// folders, then a fixed number of deterministic mutations of them (bit and
// byte changes, inserted and removed runs, cuts, splices of two seeds).
// The same command line gives the same inputs every time, so a failure
// reproduces; the failing input is written to ./fuzz-failure-<target> first.
//
//   <program> [--mutations N] [--seed S] [--max-size B] <file or folder>...
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "FuzzTarget.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

struct Rng {
  std::uint64_t state;
  std::uint64_t Next() {  // xorshift64*
    state ^= state >> 12;
    state ^= state << 25;
    state ^= state >> 27;
    return state * 0x2545F4914F6CDD1DULL;
  }
  std::size_t Below(std::size_t n) { return n == 0 ? 0 : static_cast<std::size_t>(Next() % n); }
};

Bytes ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Written before each run, removed at the end: what remains after a crash is the culprit.
std::string g_failurePath;

int Run(const Bytes& input) {
  {
    std::ofstream out(g_failurePath, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(input.data()), static_cast<std::streamsize>(input.size()));
  }
  // A copy of exactly `size` bytes, so an over-read hits the sanitizer's redzone.
  std::unique_ptr<std::uint8_t[]> exact(new std::uint8_t[input.size() ? input.size() : 1]);
  if (!input.empty()) std::memcpy(exact.get(), input.data(), input.size());
  return LLVMFuzzerTestOneInput(exact.get(), input.size());
}

const std::uint8_t kInteresting[] = {0x00, 0x01, 0x7F, 0x80, 0xFF, 0xFE, '\r', '\n', '[', ']',
                                     '"',  '=',  '\\', ':',  ';',  ' ',  0x10, 0x40};

void Mutate(Bytes& b, const std::vector<Bytes>& seeds, Rng& rng, std::size_t maxSize) {
  const std::size_t steps = 1 + rng.Below(4);
  for (std::size_t s = 0; s < steps; ++s) {
    switch (rng.Below(9)) {
      case 0:  // flip a bit
        if (!b.empty()) b[rng.Below(b.size())] ^= static_cast<std::uint8_t>(1u << rng.Below(8));
        break;
      case 1:  // a random byte
        if (!b.empty()) b[rng.Below(b.size())] = static_cast<std::uint8_t>(rng.Next());
        break;
      case 2:  // an interesting byte
        if (!b.empty()) b[rng.Below(b.size())] = kInteresting[rng.Below(sizeof kInteresting)];
        break;
      case 3: {  // a 16-bit field set to an edge value
        if (b.size() < 2) break;
        static const std::uint16_t kEdges[] = {0, 1, 0x7FFF, 0x8000, 0xFFFF, 0xFFFE};
        const std::uint16_t v = kEdges[rng.Below(std::size(kEdges))];
        const std::size_t at = rng.Below(b.size() - 1);
        b[at] = static_cast<std::uint8_t>(v);
        b[at + 1] = static_cast<std::uint8_t>(v >> 8);
        break;
      }
      case 4: {  // remove a run
        if (b.empty()) break;
        const std::size_t at = rng.Below(b.size());
        const std::size_t n = 1 + rng.Below(std::min<std::size_t>(16, b.size() - at));
        b.erase(b.begin() + static_cast<std::ptrdiff_t>(at), b.begin() + static_cast<std::ptrdiff_t>(at + n));
        break;
      }
      case 5: {  // insert random bytes
        const std::size_t at = rng.Below(b.size() + 1);
        const std::size_t n = 1 + rng.Below(8);
        for (std::size_t i = 0; i < n; ++i) {
          b.insert(b.begin() + static_cast<std::ptrdiff_t>(at), static_cast<std::uint8_t>(rng.Next()));
        }
        break;
      }
      case 6:  // cut the tail
        if (!b.empty()) b.resize(rng.Below(b.size()));
        break;
      case 7: {  // duplicate a run
        if (b.empty()) break;
        const std::size_t at = rng.Below(b.size());
        const std::size_t n = 1 + rng.Below(std::min<std::size_t>(32, b.size() - at));
        const Bytes run(b.begin() + static_cast<std::ptrdiff_t>(at), b.begin() + static_cast<std::ptrdiff_t>(at + n));
        const std::size_t to = rng.Below(b.size() + 1);
        b.insert(b.begin() + static_cast<std::ptrdiff_t>(to), run.begin(), run.end());
        break;
      }
      default: {  // splice: head of this input, tail of another seed
        const Bytes& other = seeds[rng.Below(seeds.size())];
        const std::size_t head = rng.Below(b.size() + 1);
        const std::size_t from = rng.Below(other.size() + 1);
        b.resize(head);
        b.insert(b.end(), other.begin() + static_cast<std::ptrdiff_t>(from), other.end());
        break;
      }
    }
  }
  if (b.size() > maxSize) b.resize(maxSize);
}

}  // namespace

int main(int argc, char** argv) {
  std::size_t mutations = 2000;
  std::uint64_t seed = 1;
  std::size_t maxSize = 1 << 16;
  std::vector<fs::path> files;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if ((arg == "--mutations" || arg == "--seed" || arg == "--max-size") && i + 1 < argc) {
      const std::uint64_t v = std::stoull(argv[++i]);
      if (arg == "--mutations") mutations = v;
      else if (arg == "--seed") seed = v;
      else maxSize = v;
    } else if (fs::is_directory(arg)) {
      std::vector<fs::path> inDir;
      for (const auto& e : fs::directory_iterator(arg)) {
        if (e.is_regular_file()) inDir.push_back(e.path());
      }
      std::sort(inDir.begin(), inDir.end());
      files.insert(files.end(), inDir.begin(), inDir.end());
    } else if (fs::is_regular_file(arg)) {
      files.emplace_back(arg);
    } else {
      std::cerr << "no such file or folder: " << arg << "\n";
      return 2;
    }
  }
  if (files.empty()) {
    std::cerr << "usage: " << argv[0] << " [--mutations N] [--seed S] [--max-size B] <corpus>...\n";
    return 2;
  }
  g_failurePath = "fuzz-failure-" + fs::path(argv[0]).filename().string();

  std::vector<Bytes> seeds;
  for (const fs::path& f : files) {
    seeds.push_back(ReadFile(f));
    Run(seeds.back());
  }
  Run({});
  Rng rng{seed * 0x9E3779B97F4A7C15ULL + 1};
  for (std::size_t i = 0; i < mutations; ++i) {
    Bytes input = seeds[rng.Below(seeds.size())];
    Mutate(input, seeds, rng, maxSize);
    Run(input);
  }
  std::error_code ec;
  fs::remove(g_failurePath, ec);
  std::cout << files.size() << " seeds and " << mutations << " mutations passed\n";
  return 0;
}
