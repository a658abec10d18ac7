#include "update/encoded_file.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

using update::TEncodedFile;
using update::TSeekOrigin;

constexpr std::uint64_t kSeed = 0x1122334455667788ull;

std::vector<std::uint8_t> Scrambled(std::vector<std::uint8_t> plain) {
  update::TDataEncoder encoder;
  encoder.SetSeed1(kSeed);
  encoder.Encode(plain.data(), plain.size());
  return plain;
}

class EncodedFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() / ("merrow-encoded-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::string Write(const std::vector<std::uint8_t>& bytes) {
    const std::string path = (dir_ / "package.zvu").string();
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
    return path;
  }

  std::filesystem::path dir_;
};

// A file and a buffer of the same bytes read alike: plain reads leave the
// state, decoded reads move it, and seeking back decodes the same bytes
// with the state reached.
TEST_F(EncodedFileTest, FileAndBufferReadAlike) {
  const std::vector<std::uint8_t> plain = {0x10, 0x20, 0x30, 0x40, 0x50, 0x60, 0x70, 0x80};
  const auto scrambled = Scrambled(plain);
  TEncodedFile file;
  ASSERT_TRUE(file.Open(Write(scrambled)));
  TEncodedFile buffer;
  buffer.OpenBuffer(scrambled);
  for (TEncodedFile* stream : {&file, &buffer}) {
    SCOPED_TRACE(stream == &file ? "file" : "buffer");
    EXPECT_EQ(stream->Size(), 8);
    stream->SetSeed1(kSeed);
    stream->SetSeed2(kSeed);
    const auto before = stream->Encoder().GetState();

    std::array<std::uint8_t, 2> raw{};
    EXPECT_EQ(stream->Read(raw.data(), raw.size()), 2u);
    EXPECT_EQ(raw[0], scrambled[0]);
    EXPECT_EQ(stream->Encoder().GetState(), before);

    EXPECT_EQ(stream->Seek(0), 0);
    std::vector<std::uint8_t> decoded(8);
    EXPECT_EQ(stream->ReadDecoded(decoded.data(), 4), 4u);
    EXPECT_EQ(stream->ReadDecoded(decoded.data() + 4, 4), 4u);
    EXPECT_EQ(decoded, plain);

    // The same bytes again decode with the state reached, not the first one.
    EXPECT_EQ(stream->Seek(-8, TSeekOrigin::kCurrent), 0);
    std::vector<std::uint8_t> again(8);
    EXPECT_EQ(stream->ReadDecoded(again.data(), again.size()), 8u);
    EXPECT_NE(again, plain);
  }
}

// A decoded read that hits the end is all or nothing: the short count comes
// back undecoded and the state stays, so the next complete read decodes as
// if the short one had never happened.
TEST_F(EncodedFileTest, ShortDecodedReadLeavesTheStateAlone) {
  const std::vector<std::uint8_t> plain = {1, 2, 3, 4, 5, 6};
  const auto scrambled = Scrambled(plain);
  TEncodedFile stream;
  stream.OpenBuffer(scrambled);
  stream.SetSeed1(kSeed);
  const auto before = stream.Encoder().GetState();
  const auto generator = stream.Encoder().Generator().State();

  EXPECT_EQ(stream.Seek(2), 2);
  std::array<std::uint8_t, 8> bytes{};
  EXPECT_EQ(stream.ReadDecoded(bytes.data(), bytes.size()), 4u);
  EXPECT_TRUE(std::equal(bytes.begin(), bytes.begin() + 4, scrambled.begin() + 2));
  EXPECT_EQ(stream.Encoder().GetState(), before);
  EXPECT_EQ(stream.Encoder().Generator().State(), generator);

  EXPECT_EQ(stream.ReadDecoded(bytes.data(), 1), 0u);
  EXPECT_EQ(stream.Seek(0), 0);
  std::vector<std::uint8_t> decoded(6);
  EXPECT_EQ(stream.ReadDecoded(decoded.data(), decoded.size()), 6u);
  EXPECT_EQ(decoded, plain);
}

TEST_F(EncodedFileTest, SeekingOutsideTheFile) {
  TEncodedFile stream;
  stream.OpenBuffer(std::vector<std::uint8_t>{1, 2, 3});
  EXPECT_EQ(stream.Seek(-5), 0);
  EXPECT_EQ(stream.Seek(0xFFFFFFFFll), 0xFFFFFFFFll);
  std::uint8_t byte = 0;
  EXPECT_EQ(stream.Read(&byte, 1), 0u);
  EXPECT_EQ(stream.Seek(-1, TSeekOrigin::kEnd), 2);
  EXPECT_EQ(stream.Read(&byte, 1), 1u);
  EXPECT_EQ(byte, 3);
}

TEST_F(EncodedFileTest, FailureToOpenIsAResultWithItsReason) {
  TEncodedFile stream;
  EXPECT_FALSE(stream.Open((dir_ / "missing.zvu").string()));
  EXPECT_NE(stream.Error().find("missing.zvu"), std::string::npos) << stream.Error();
  EXPECT_FALSE(stream.IsOpen());
  EXPECT_FALSE(stream.Open(dir_.string())) << "a folder is not a package";
  EXPECT_FALSE(stream.Error().empty());
}

}  // namespace
