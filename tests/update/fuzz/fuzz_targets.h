#pragma once

// The entry points of the update package fuzz targets. The libFuzzer mains
// (zvu_file_fuzz.cpp, zvs_file_fuzz.cpp) call them, and so does the seed
// corpus test of the regular build, so they cannot rot unnoticed. Each
// aborts when a reader breaks one of its promises.

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace update_fuzz {

// The package reader on the whole input.
int FuzzPackageReader(const std::uint8_t* data, std::size_t size);

// The patch reader. Input: the patch offset (4 bytes), the scrambled flag
// (bit 0 of 1 byte) and the seed (8 bytes), all little-endian, then the
// stream the patch is read from.
constexpr std::size_t kPatchPrefixSize = 13;
int FuzzPatchReader(const std::uint8_t* data, std::size_t size);
std::vector<std::uint8_t> PatchInput(std::uint32_t offset, bool scrambled, std::uint64_t seed,
                                     const std::vector<std::uint8_t>& stream);

}  // namespace update_fuzz
