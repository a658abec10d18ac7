/*
 * Converts graph and curve records to and from their little-endian byte layout. The writers fill
 * each block through ByteWriter and write zeros for reserved bytes, so each field lands at its
 * format offset. WriteGraph joins the fixed part, then each curve (its header, points, texts and
 * marks), then the hint lines. The reader follows the same order: a ByteReader bound to the
 * caller's pos and error checks once that a whole block is present, reads its fields, jumps to the
 * block's end and then checks ranges, so only the first failure's reason ends up in error.
 * ReadGraph reads the fixed part, then each curve through ReadCurve, and takes every remaining
 * byte as hint lines.
 */
#include "controls/graph_file/xy_graph_file.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace controls::graph_file {

std::uint64_t CurveCounts::RecordBytes() const {
  // Negative counts count as 0. Points 10, Texts 1 and Marks 2 give 160+52+24=236 bytes; the
  // 64-bit product cannot overflow for any int32 count.
  return static_cast<std::uint64_t>(std::max(Points, 0)) * kPointSize +
         static_cast<std::uint64_t>(std::max(Texts, 0)) * kTextSize +
         static_cast<std::uint64_t>(std::max(Marks, 0)) * kMarkSize;
}

// ---------------------------------------------------------------- writing

void ByteWriter::U32(std::uint32_t v) {
  // Low byte first: 258 is written as 02 01 00 00.
  for (int i = 0; i < 4; ++i) bytes_.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

void ByteWriter::F64(double v) {
  // bit_cast keeps the exact IEEE bits, including the sign of zero.
  const auto bits = std::bit_cast<std::uint64_t>(v);
  for (int i = 0; i < 8; ++i) bytes_.push_back(static_cast<std::uint8_t>(bits >> (8 * i)));
}

void ByteWriter::Str32(const std::string& text) {
  // Always 33 bytes in total: "abc" is written as 03, the three characters, then 29 zeros.
  const std::size_t n = std::min<std::size_t>(text.size(), kStr32Size - 1);
  U8(static_cast<std::uint8_t>(n));
  bytes_.insert(bytes_.end(), text.begin(), text.begin() + static_cast<std::ptrdiff_t>(n));
  Zeros(kStr32Size - 1 - n);
}

namespace {

void WriteFont(ByteWriter& w, const FontRecord& font, std::size_t name_at, std::size_t size_at,
               std::size_t style_at, std::size_t block_start) {
  // Each offset must lie at or after the end of the previous field, or the size_t difference
  // wraps. For the first font the name ends at 33, three zeros lead to the size at 36, and the
  // style byte follows at 40.
  w.Zeros(block_start + name_at - w.Size());
  w.Str32(font.Name);
  w.Zeros(block_start + size_at - w.Size());
  w.I32(font.Size);
  w.Zeros(block_start + style_at - w.Size());
  w.U8(font.Style);
}

// The fields and gaps add up to 152 bytes, which is kAxisSize.
void WriteAxis(ByteWriter& w, const AxisRecord& a) {
  w.Str32(a.Title);
  w.Zeros(3);
  w.I32(a.Length);
  w.Zeros(4);
  w.F64(a.Min);
  w.F64(a.Max);
  w.F64(a.OrgMin);
  w.F64(a.OrgMax);
  w.F64(a.Zoom);
  w.U8(a.MainTicks);
  w.U8(a.SubTicks);
  w.U8(a.MainTickLen);
  w.U8(a.SubTickLen);
  w.U8(a.Decimals);
  w.U8(a.ShowMainGrid ? 1 : 0);
  w.U8(a.ShowSubGrid ? 1 : 0);
  w.Zeros(1);
  w.F64(a.PixelsPerUnit);
  w.F64(a.MainStep);
  w.F64(a.UnitsPerPixel);
  w.I32(a.SubTickCount);
  w.Zeros(4);
  w.F64(a.PixelsPerSubTick);
  w.I32(a.Origin);
  w.I32(a.SubTickShift);
  w.Zeros(12);
}

}  // namespace

// The fields and gaps add up to 120 bytes, which is kCurveHeaderSize. The counts written are the
// vector sizes.
std::vector<std::uint8_t> WriteCurveHeader(const CurveRecord& c) {
  ByteWriter w;
  w.Str32(c.Name);
  w.U8(c.Enabled ? 1 : 0);
  w.Zeros(2);
  w.U32(c.Color);
  w.U8(c.Width);
  w.U8(c.PenStyle);
  w.Zeros(2);
  w.I32(static_cast<std::int32_t>(c.Points.size()));
  w.I32(static_cast<std::int32_t>(c.Texts.size()));
  w.I32(static_cast<std::int32_t>(c.Marks.size()));
  w.F64(c.XOfs);
  w.F64(c.YOfs);
  w.Str32(c.FontName);
  w.Zeros(3);
  w.I32(c.FontSize);
  w.U8(c.FontStyle);
  w.U8(c.MarkSize);
  w.Zeros(6);
  return w.Take();
}

std::vector<std::uint8_t> WriteCurve(const CurveRecord& c) {
  ByteWriter w;
  const std::vector<std::uint8_t> header = WriteCurveHeader(c);
  for (std::uint8_t b : header) w.U8(b);
  for (const PointRecord& p : c.Points) {
    w.F64(p.X);
    w.F64(p.Y);
  }
  for (const TextRecord& t : c.Texts) {
    w.I32(t.Point);
    w.Str32(t.Text);
    w.Zeros(3);
    w.U32(t.Color);
    w.I32(t.DX);
    w.I32(t.DY);
  }
  for (const MarkRecord& m : c.Marks) {
    w.I32(m.Point);
    w.U8(m.Type);
    w.Zeros(3);
    w.U32(m.Color);
  }
  return w.Take();
}

// The title plus 7 zeros end at 40, where the zoom starts; the header ends at 64. Two axes of 152
// bytes follow, then 5 colours padded to 32 bytes, 8 margins padded to 48, and the 124-byte font
// block: 572 bytes in all.
std::vector<std::uint8_t> WriteGraphFixed(const GraphRecord& g, std::int32_t curve_count) {
  ByteWriter w;
  w.Str32(g.Title);
  w.Zeros(7);
  w.F64(g.Zoom);
  w.F64(g.MaxZoom);
  w.I32(curve_count);
  w.Zeros(4);
  WriteAxis(w, g.XAxis);
  WriteAxis(w, g.YAxis);
  for (std::uint32_t c : g.Colors) w.U32(c);
  w.Zeros(12);
  for (std::int32_t m : g.Margins) w.I32(m);
  w.Zeros(16);
  const std::size_t fonts = w.Size();
  WriteFont(w, g.Fonts[0], 0, 36, 40, fonts);
  WriteFont(w, g.Fonts[1], 41, 76, 80, fonts);
  WriteFont(w, g.Fonts[2], 81, 116, 120, fonts);
  // The third font's style byte ends at 121, so three zeros fill the block to 124.
  w.Zeros(fonts + kFontBlockSize - w.Size());
  return w.Take();
}

std::vector<std::uint8_t> WriteHintLines(const std::vector<std::string>& lines) {
  ByteWriter w;
  for (const std::string& line : lines) {
    // Line bytes are copied unchanged, with no encoding conversion.
    w.Bytes(line);
    w.Bytes("\r\n");
  }
  return w.Take();
}

std::vector<std::uint8_t> WriteGraph(const GraphRecord& g) {
  std::vector<std::uint8_t> out = WriteGraphFixed(g, static_cast<std::int32_t>(g.Curves.size()));
  for (const CurveRecord& c : g.Curves) {
    const std::vector<std::uint8_t> bytes = WriteCurve(c);
    out.insert(out.end(), bytes.begin(), bytes.end());
  }
  const std::vector<std::uint8_t> hints = WriteHintLines(g.HintLines);
  out.insert(out.end(), hints.begin(), hints.end());
  return out;
}

// ---------------------------------------------------------------- reading

namespace {

// Reads fields from a bounded byte range; the first shortage or bad field
// stops it and keeps its reason.
class ByteReader {
 public:
  // pos and error are the caller's own variables, so successive readers over the same data
  // continue where the last one stopped.
  ByteReader(std::span<const std::uint8_t> data, std::size_t& pos, std::string& error)
      : data_(data), pos_(pos), error_(error) {}

  bool Ok() const { return ok_; }
  // A position past the end counts as nothing left rather than wrapping.
  std::size_t Remaining() const { return pos_ <= data_.size() ? data_.size() - pos_ : 0; }

  // Need is the only bounds check: field reads index without checking, so each block first calls
  // Need for its full size.
  bool Need(std::size_t n, const char* what) {
    if (!ok_) return false;
    if (Remaining() < n) return Fail(std::string("the data ends inside ") + what);
    return true;
  }
  bool Fail(const std::string& reason) {
    // Later failures keep the first reason.
    if (ok_) error_ = reason;
    ok_ = false;
    return false;
  }

  std::uint8_t U8() { return data_[pos_++]; }
  std::uint32_t U32() {
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= static_cast<std::uint32_t>(data_[pos_++]) << (8 * i);
    return v;
  }
  std::int32_t I32() { return static_cast<std::int32_t>(U32()); }
  double F64(const char* what) {
    std::uint64_t bits = 0;
    for (int i = 0; i < 8; ++i) bits |= static_cast<std::uint64_t>(data_[pos_++]) << (8 * i);
    const double v = std::bit_cast<double>(bits);
    // The value is still returned and reading goes on, but Ok() is false from here.
    if (!std::isfinite(v)) Fail(std::string(what) + " is not a finite number");
    return v;
  }
  std::string Str32(const char* what) {
    const std::uint8_t n = data_[pos_];
    std::string text;
    // A bad length still consumes all 33 bytes, so the following offsets stay aligned.
    if (n > kStr32Size - 1) {
      Fail(std::string(what) + " has a length above 32");
    } else {
      text.assign(reinterpret_cast<const char*>(data_.data() + pos_ + 1), n);
    }
    pos_ += kStr32Size;
    return text;
  }
  void Skip(std::size_t n) { pos_ += n; }
  // Moves to an offset of a block that starts at `start`.
  void At(std::size_t start, std::size_t offset) { pos_ = start + offset; }
  std::size_t Pos() const { return pos_; }

 private:
  std::span<const std::uint8_t> data_;
  std::size_t& pos_;
  std::string& error_;
  bool ok_ = true;
};

bool CheckFont(ByteReader& r, std::int32_t size, const char* what) {
  // Sizes 1 to 1000 pass; 0 and 1001 fail.
  if (size <= 0 || size > kMaxFontSize) return r.Fail(std::string(what) + " size is out of range");
  return true;
}

bool ReadAxis(ByteReader& r, AxisRecord& a, const char* what) {
  if (!r.Need(kAxisSize, what)) return false;
  const std::size_t start = r.Pos();
  a.Title = r.Str32("an axis title");
  r.Skip(3);
  a.Length = r.I32();
  r.Skip(4);
  a.Min = r.F64("an axis field");
  a.Max = r.F64("an axis field");
  a.OrgMin = r.F64("an axis field");
  a.OrgMax = r.F64("an axis field");
  a.Zoom = r.F64("an axis field");
  a.MainTicks = r.U8();
  a.SubTicks = r.U8();
  a.MainTickLen = r.U8();
  a.SubTickLen = r.U8();
  a.Decimals = r.U8();
  a.ShowMainGrid = r.U8() != 0;
  a.ShowSubGrid = r.U8() != 0;
  r.Skip(1);
  a.PixelsPerUnit = r.F64("an axis field");
  a.MainStep = r.F64("an axis field");
  a.UnitsPerPixel = r.F64("an axis field");
  a.SubTickCount = r.I32();
  r.Skip(4);
  a.PixelsPerSubTick = r.F64("an axis field");
  a.Origin = r.I32();
  a.SubTickShift = r.I32();
  // Lands exactly at the block's end whatever the field reads did.
  r.At(start, kAxisSize);
  if (!r.Ok()) return false;
  const std::string name(what);
  // The bounds must be strictly ordered: Min=Max=5 fails as an empty range.
  if (!(a.Min < a.Max) || !(a.OrgMin < a.OrgMax)) return r.Fail("the " + name + " has an empty range");
  if (a.MainTicks < 1 || a.SubTicks < 1) return r.Fail("the " + name + " has no ticks");
  if (a.Decimals > kMaxDecimals) return r.Fail("the " + name + " has more than 4 decimals");
  if (!(a.Zoom > 0)) return r.Fail("the " + name + " has a zoom of 0 or less");
  return true;
}

}  // namespace

bool ReadCurveHeader(std::span<const std::uint8_t> data, std::size_t& pos, CurveRecord& c, CurveCounts& counts,
                     std::string& error) {
  ByteReader r(data, pos, error);
  if (!r.Need(kCurveHeaderSize, "a curve header")) return false;
  const std::size_t start = r.Pos();
  c.Name = r.Str32("a curve name");
  c.Enabled = r.U8() != 0;
  r.Skip(2);
  c.Color = r.U32();
  c.Width = r.U8();
  c.PenStyle = r.U8();
  r.Skip(2);
  counts.Points = r.I32();
  counts.Texts = r.I32();
  counts.Marks = r.I32();
  c.XOfs = r.F64("a curve offset");
  c.YOfs = r.F64("a curve offset");
  c.FontName = r.Str32("a curve font name");
  r.Skip(3);
  c.FontSize = r.I32();
  c.FontStyle = r.U8();
  c.MarkSize = r.U8();
  r.At(start, kCurveHeaderSize);
  if (!r.Ok()) return false;
  // Ranges are checked only after the whole header has been read and Ok() has held.
  if (counts.Points < 0 || counts.Texts < 0 || counts.Marks < 0) return r.Fail("a curve count is negative");
  if (c.PenStyle > kMaxPenStyle) return r.Fail("a curve pen style is out of range");
  if (c.MarkSize < kMinMarkSize || c.MarkSize > kMaxMarkSize) return r.Fail("a curve mark size is out of range");
  return CheckFont(r, c.FontSize, "a curve font");
}

bool ReadCurveRecords(std::span<const std::uint8_t> data, std::size_t& pos, const CurveCounts& counts,
                      CurveRecord& c, std::string& error) {
  ByteReader r(data, pos, error);
  // Checked again because the counts may come from the caller rather than from ReadCurveHeader.
  if (counts.Points < 0 || counts.Texts < 0 || counts.Marks < 0) return r.Fail("a curve count is negative");
  // Checked before anything is reserved: a count must fit what remains.
  if (counts.RecordBytes() > r.Remaining()) return r.Fail("the curve counts exceed the data");
  c.Points.clear();
  c.Texts.clear();
  c.Marks.clear();
  c.Points.reserve(static_cast<std::size_t>(counts.Points));
  c.Texts.reserve(static_cast<std::size_t>(counts.Texts));
  c.Marks.reserve(static_cast<std::size_t>(counts.Marks));
  // Each loop stops at the first failure, such as a non-finite coordinate, leaving the vectors
  // partly filled.
  for (std::int32_t i = 0; i < counts.Points && r.Ok(); ++i) {
    PointRecord p;
    p.X = r.F64("a point coordinate");
    p.Y = r.F64("a point coordinate");
    c.Points.push_back(p);
  }
  for (std::int32_t i = 0; i < counts.Texts && r.Ok(); ++i) {
    TextRecord t;
    t.Point = r.I32();
    t.Text = r.Str32("a curve text");
    r.Skip(3);
    t.Color = r.U32();
    t.DX = r.I32();
    t.DY = r.I32();
    c.Texts.push_back(std::move(t));
  }
  for (std::int32_t i = 0; i < counts.Marks && r.Ok(); ++i) {
    MarkRecord m;
    m.Point = r.I32();
    m.Type = r.U8();
    r.Skip(3);
    m.Color = r.U32();
    c.Marks.push_back(m);
  }
  return r.Ok();
}

bool ReadCurve(std::span<const std::uint8_t> data, std::size_t& pos, CurveRecord& curve, std::string& error) {
  CurveCounts counts;
  // The records are read only if the header succeeded; both readers advance the same pos.
  return ReadCurveHeader(data, pos, curve, counts, error) && ReadCurveRecords(data, pos, counts, curve, error);
}

bool ReadGraph(std::span<const std::uint8_t> data, GraphRecord& g, std::string& error) {
  std::size_t pos = 0;
  ByteReader r(data, pos, error);
  if (!r.Need(kGraphFixedSize, "the graph header")) return false;
  g.Title = r.Str32("the graph title");
  // Skips the 7 reserved bytes after the 33-byte title.
  r.At(0, 40);
  g.Zoom = r.F64("the zoom");
  g.MaxZoom = r.F64("the maximum zoom");
  const std::int32_t curves = r.I32();
  r.At(0, kGraphHeaderSize);
  if (!r.Ok()) return false;
  if (!(g.Zoom > 0) || !(g.MaxZoom > 0)) return r.Fail("the zoom is 0 or less");
  // The X axis is read first; a failure there leaves the Y axis unread.
  if (!ReadAxis(r, g.XAxis, "X axis") || !ReadAxis(r, g.YAxis, "Y axis")) return false;
  std::size_t start = r.Pos();
  // No per-field check is needed here: the Need above covered all 572 fixed bytes.
  for (std::uint32_t& c : g.Colors) c = r.U32();
  r.At(start, kColorBlockSize);
  start = r.Pos();
  for (std::int32_t& m : g.Margins) m = r.I32();
  r.At(start, kMarginBlockSize);
  start = r.Pos();
  // The same offsets that WriteGraphFixed uses.
  const std::size_t name_at[3] = {0, 41, 81};
  const std::size_t size_at[3] = {36, 76, 116};
  const std::size_t style_at[3] = {40, 80, 120};
  for (std::size_t i = 0; i < 3; ++i) {
    r.At(start, name_at[i]);
    g.Fonts[i].Name = r.Str32("a font name");
    r.At(start, size_at[i]);
    g.Fonts[i].Size = r.I32();
    r.At(start, style_at[i]);
    g.Fonts[i].Style = r.U8();
    if (!CheckFont(r, g.Fonts[i].Size, "a graph font")) return false;
  }
  r.At(start, kFontBlockSize);
  if (!r.Ok()) return false;
  if (curves < 0) return r.Fail("the curve count is negative");
  // Each curve needs at least its 120-byte header: 10 curves with 1000 bytes left need 1200, so
  // the read fails before anything is reserved.
  if (static_cast<std::uint64_t>(curves) * kCurveHeaderSize > r.Remaining()) {
    return r.Fail("the curve count exceeds the data");
  }
  g.Curves.clear();
  g.Curves.reserve(static_cast<std::size_t>(curves));
  for (std::int32_t i = 0; i < curves; ++i) {
    CurveRecord c;
    if (!ReadCurve(data, pos, c, error)) {
      // Curves are numbered from 1 in the message, as in "curve 2: a curve count is negative".
      error = "curve " + std::to_string(i + 1) + ": " + error;
      return false;
    }
    g.Curves.push_back(std::move(c));
  }
  // An empty remainder gives no hint lines.
  g.HintLines = SplitLines(data.subspan(pos));
  return true;
}

std::vector<std::string> SplitLines(std::span<const std::uint8_t> data) {
  std::vector<std::string> lines;
  std::string line;
  bool open = false;
  for (std::size_t i = 0; i < data.size(); ++i) {
    const std::uint8_t b = data[i];
    // CR LF counts as one line end: "a\r\nb" gives "a" and "b", while "a\n\n" gives "a" and an
    // empty line.
    if (b == '\r' || b == '\n') {
      lines.push_back(std::move(line));
      line.clear();
      open = false;
      if (b == '\r' && i + 1 < data.size() && data[i + 1] == '\n') ++i;
    } else {
      line.push_back(static_cast<char>(b));
      open = true;
    }
  }
  // A last line without a line end is kept; open stays false after a final end, so no empty line
  // is added.
  if (open) lines.push_back(std::move(line));
  return lines;
}

}  // namespace controls::graph_file
