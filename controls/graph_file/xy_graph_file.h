#pragma once

// The XY graph's binary curve and graph files, without any widget: the
// records as read from or written to the bytes, the byte writer, and the
// reader that checks everything before a caller applies it to a graph.
//
// All numbers are little-endian, doubles IEEE 754 64-bit at the offsets of
// the format (several unaligned). A Str32 takes 33 bytes: a length byte (0
// to 32) and 32 Latin-1 character bytes. Reserved bytes are written as zero
// and ignored on reading.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace controls::graph_file {

inline constexpr std::size_t kStr32Size = 33;
inline constexpr std::size_t kCurveHeaderSize = 120;
inline constexpr std::size_t kPointSize = 16;
inline constexpr std::size_t kTextSize = 52;
inline constexpr std::size_t kMarkSize = 12;
inline constexpr std::size_t kGraphHeaderSize = 64;
inline constexpr std::size_t kAxisSize = 152;
inline constexpr std::size_t kColorBlockSize = 32;
inline constexpr std::size_t kMarginBlockSize = 48;
inline constexpr std::size_t kFontBlockSize = 124;
// Everything before the first curve record.
inline constexpr std::size_t kGraphFixedSize =
    kGraphHeaderSize + 2 * kAxisSize + kColorBlockSize + kMarginBlockSize + kFontBlockSize;

// Limits the reader accepts.
inline constexpr int kMinMarkSize = 2;
inline constexpr int kMaxMarkSize = 8;
inline constexpr int kMaxPenStyle = 6;  // solid to inside-frame
inline constexpr int kMaxDecimals = 4;
inline constexpr std::int32_t kMaxFontSize = 1000;  // points

struct PointRecord {
  double X = 0;
  double Y = 0;
};

struct TextRecord {
  std::int32_t Point = 0;
  std::string Text;  // Latin-1, at most 32 characters
  std::uint32_t Color = 0;
  std::int32_t DX = 0;
  std::int32_t DY = 0;
};

struct MarkRecord {
  std::int32_t Point = 0;
  std::uint8_t Type = 0;
  std::uint32_t Color = 0;
};

struct CurveRecord {
  std::string Name;
  bool Enabled = true;
  std::uint32_t Color = 0;
  std::uint8_t Width = 1;
  std::uint8_t PenStyle = 0;
  double XOfs = 0;
  double YOfs = 0;
  std::string FontName;
  std::int32_t FontSize = 0;
  std::uint8_t FontStyle = 0;
  std::uint8_t MarkSize = 4;
  std::vector<PointRecord> Points;
  std::vector<TextRecord> Texts;
  std::vector<MarkRecord> Marks;
};

// The counts of a curve header, enough to know the size of what follows.
struct CurveCounts {
  std::int32_t Points = 0;
  std::int32_t Texts = 0;
  std::int32_t Marks = 0;
  // Bytes of the records after the header.
  std::uint64_t RecordBytes() const;
};

struct AxisRecord {
  std::string Title;
  std::int32_t Length = 0;
  double Min = 0;
  double Max = 0;
  double OrgMin = 0;
  double OrgMax = 0;
  double Zoom = 1;
  std::uint8_t MainTicks = 1;
  std::uint8_t SubTicks = 1;
  std::uint8_t MainTickLen = 0;
  std::uint8_t SubTickLen = 0;
  std::uint8_t Decimals = 0;
  bool ShowMainGrid = false;
  bool ShowSubGrid = false;
  double PixelsPerUnit = 0;
  double MainStep = 0;
  double UnitsPerPixel = 0;
  std::int32_t SubTickCount = 0;
  double PixelsPerSubTick = 0;
  std::int32_t Origin = 0;
  std::int32_t SubTickShift = 0;
};

struct FontRecord {
  std::string Name;
  std::int32_t Size = 0;
  std::uint8_t Style = 0;
};

struct GraphRecord {
  std::string Title;
  double Zoom = 1;
  double MaxZoom = 1;
  AxisRecord XAxis;
  AxisRecord YAxis;
  std::array<std::uint32_t, 5> Colors{};   // axis background, ticks, graph background, main grid, sub grid
  std::array<std::int32_t, 8> Margins{};   // X axis left/right, Y axis top/bottom, title top/left, axis titles
  std::array<FontRecord, 3> Fonts;         // axis scale, axis title, graph title
  std::vector<CurveRecord> Curves;
  std::vector<std::string> HintLines;      // Latin-1
};

// Appends little-endian fields to a byte buffer.
class ByteWriter {
 public:
  void U8(std::uint8_t v) { bytes_.push_back(v); }
  void I32(std::int32_t v) { U32(static_cast<std::uint32_t>(v)); }
  void U32(std::uint32_t v);
  void F64(double v);
  // Length byte and 32 character bytes; longer text is cut to 32.
  void Str32(const std::string& text);
  void Zeros(std::size_t n) { bytes_.insert(bytes_.end(), n, 0); }
  void Bytes(const std::string& text) { bytes_.insert(bytes_.end(), text.begin(), text.end()); }
  std::size_t Size() const { return bytes_.size(); }
  const std::vector<std::uint8_t>& Data() const { return bytes_; }
  std::vector<std::uint8_t> Take() { return std::move(bytes_); }

 private:
  std::vector<std::uint8_t> bytes_;
};

std::vector<std::uint8_t> WriteCurveHeader(const CurveRecord& curve);
std::vector<std::uint8_t> WriteCurve(const CurveRecord& curve);
// Everything before the curve records; the curve count is Curves.size()
// unless given.
std::vector<std::uint8_t> WriteGraphFixed(const GraphRecord& graph, std::int32_t curve_count);
// The hint lines, each followed by CR LF.
std::vector<std::uint8_t> WriteHintLines(const std::vector<std::string>& lines);
std::vector<std::uint8_t> WriteGraph(const GraphRecord& graph);

// The reader. Each function reads from `data`, advancing `pos`, and returns
// false with a reason in `error` when the bytes are short or a field is out
// of its range; the record is then incomplete and must not be used.
//
// The header alone: the counts must be 0 or more; whether the records fit is
// the caller's to check against what remains.
bool ReadCurveHeader(std::span<const std::uint8_t> data, std::size_t& pos, CurveRecord& curve,
                     CurveCounts& counts, std::string& error);
// The records after a header read with ReadCurveHeader.
bool ReadCurveRecords(std::span<const std::uint8_t> data, std::size_t& pos, const CurveCounts& counts,
                      CurveRecord& curve, std::string& error);
// A whole curve record.
bool ReadCurve(std::span<const std::uint8_t> data, std::size_t& pos, CurveRecord& curve, std::string& error);
// A whole graph file; the hint lines are the bytes after the last curve.
bool ReadGraph(std::span<const std::uint8_t> data, GraphRecord& graph, std::string& error);
// Text lines ending in CR LF, CR or LF; a last line without an end counts.
std::vector<std::string> SplitLines(std::span<const std::uint8_t> data);

}  // namespace controls::graph_file
