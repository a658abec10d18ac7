// Damaged and hostile packages: every one is refused whole, without a
// crash, a sanitizer report or memory beyond a small multiple of its size.

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "package_builder.h"
#include "update/zvu_file.h"

namespace {

// Allocations are watched while a load runs.
std::atomic<bool> g_watching{false};
std::atomic<std::size_t> g_largest{0};
std::atomic<std::size_t> g_total{0};

void* Allocate(std::size_t size) {
  if (g_watching.load(std::memory_order_relaxed)) {
    g_total += size;
    std::size_t largest = g_largest.load();
    while (size > largest && !g_largest.compare_exchange_weak(largest, size)) {
    }
  }
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}

}  // namespace

// The replacements pair malloc with free themselves; inlined into a caller,
// GCC takes the free for one of a pointer from new.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif
void* operator new(std::size_t size) { return Allocate(size); }
void* operator new[](std::size_t size) { return Allocate(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

namespace {

using package_test::Bytes;
using package_test::Put32;
using update::TZVUFile;

struct Outcome {
  bool loaded;
  std::size_t largest;
  std::size_t total;
};

Outcome LoadWatched(const Bytes& bytes) {
  TZVUFile file;
  g_largest = 0;
  g_total = 0;
  g_watching = true;
  const bool loaded = file.LoadFromBuffer(bytes);
  g_watching = false;
  if (!loaded) {
    EXPECT_EQ(file.ImageSize(), 0u);
    EXPECT_EQ(file.Patches().Count(), 0);
    EXPECT_FALSE(file.GetError().empty());
  }
  return {loaded, g_largest.load(), g_total.load()};
}

// Memory of a load, bounded by the file's size: the copy of the file, the
// image, one object per record or entry the file holds.
void ExpectBounded(const Outcome& o, std::size_t file_size, const std::string& what) {
  EXPECT_LE(o.largest, 2 * file_size + 4096) << what;
  EXPECT_LE(o.total, 64 * file_size + 65536) << what;
}

package_test::Package Hostile(std::uint32_t format = 2, std::uint64_t seed1 = 0, std::uint64_t seed2 = 0) {
  package_test::Package p = package_test::Sample(format, seed1, seed2);
  p.patches[0].filter.models = {"MODEL-B"};  // every patch count is in use
  return p;
}

TEST(HostilePackageTest, EveryTruncationIsRefused) {
  package_test::Package dropped = Hostile(3, 5, 0x77);
  package_test::Patch first;
  first.reserved = 9;
  dropped.patches.insert(dropped.patches.begin(), first);
  const std::vector<std::pair<std::string, Bytes>> packages = {
      {"plain", package_test::Build(Hostile())},
      {"scrambled", package_test::Build(Hostile(3, 0, 0x0000000100000000ull))},
      {"dropped patch", package_test::Build(dropped)},
  };
  for (const auto& [name, bytes] : packages) {
    ASSERT_TRUE(LoadWatched(bytes).loaded) << name;
    for (std::size_t size = 0; size < bytes.size(); ++size) {
      const Outcome o = LoadWatched(Bytes(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(size)));
      EXPECT_FALSE(o.loaded) << name << " cut to " << size;
      ExpectBounded(o, size, name);
    }
  }
  // A format 1 package has no sizes: only its header can be cut.
  const Bytes format1 = package_test::Format1(1, {1, 2, 3});
  for (std::size_t size = 0; size < 16; ++size) {
    EXPECT_FALSE(LoadWatched(Bytes(format1.begin(), format1.begin() + static_cast<std::ptrdiff_t>(size))).loaded);
  }
}

// Counts, offsets and sizes of the package header and of a patch header set
// to values no file can satisfy.
TEST(HostilePackageTest, ImpossibleHeaderFieldsAreRefusedCheaply) {
  package_test::Layout layout;
  const Bytes sample = package_test::Build(Hostile(), &layout);
  std::vector<std::pair<std::string, std::size_t>> fields;
  for (std::size_t at = 32; at <= 72; at += 4) fields.emplace_back("package word " + std::to_string(at), at);
  for (std::size_t at = 72; at <= 104; at += 4) {
    fields.emplace_back("patch word " + std::to_string(at), layout.patches[0] + at);
  }
  for (const auto& [name, at] : fields) {
    for (std::uint32_t value : {0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFFu}) {
      Bytes bytes = sample;
      Put32(bytes, at, value);
      const Outcome o = LoadWatched(bytes);
      EXPECT_FALSE(o.loaded) << name << " = " << value;
      ExpectBounded(o, bytes.size(), name);
    }
  }
}

// A patch table that names the same patch over and over would make objects
// without bound from a small file.
TEST(HostilePackageTest, PatchTableNamingOnePatchOverAndOver) {
  package_test::Package p = Hostile();
  p.patches.resize(1);
  package_test::Layout layout;
  Bytes bytes = package_test::Build(p, &layout);
  const std::uint32_t count = 5000;
  const std::size_t table = bytes.size();
  bytes.resize(table + count * 8, 0);
  for (std::uint32_t i = 0; i < count; ++i) Put32(bytes, table + i * 8 + 4, static_cast<std::uint32_t>(layout.patches[0]));
  Put32(bytes, 68, count);
  Put32(bytes, 72, static_cast<std::uint32_t>(table));
  const Outcome o = LoadWatched(bytes);
  EXPECT_FALSE(o.loaded);
  ExpectBounded(o, bytes.size(), "repeated patch");

  // Named twice, it loads twice.
  Put32(bytes, 68, 2);
  EXPECT_TRUE(LoadWatched(bytes).loaded);
}

}  // namespace
