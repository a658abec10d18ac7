/*
 * Tests TXYGraph's binary graph and curve files and its DXF export. Bytes lays out files by hand
 * at fixed offsets, little-endian, so reading is checked against the layout rather than against
 * the writer. HandCurve and HandGraph build a complete curve record and a graph file holding it.
 * The fixture gives each test a temporary folder and a scripted dialog service; each load that
 * should fail is preceded by ExpectMessage, and Pending shows whether exactly one box appeared.
 * The tests cover byte-exact round trips, refusal of every truncated or out-of-range file without
 * touching the graph, saves that fail but keep the old file, and the DXF text.
 */
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <sys/resource.h>

#include <bit>
#include <csignal>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "controls/dxf_out.h"
#include "controls/xy_graph.h"
#include "platform/number_text.h"
#include "platform/qt/testing/scripted_dialog_service.h"

namespace {

using namespace controls;
using platform::TColor;

// Bytes laid out by hand at the format's offsets, independent of the writer.
class Bytes {
 public:
  // Starts zero-filled at a fixed size. Each setter writes through at(), so an offset past the end
  // throws instead of growing the buffer.
  explicit Bytes(std::size_t n) : data_(n, 0) {}
  Bytes& U8(std::size_t at, std::uint8_t v) {
    data_.at(at) = v;
    return *this;
  }
  // Writes the low four bytes, lowest first. The 64-bit parameter takes both negative counts and
  // colour values up to 32 bits, e.g. -1 becomes four 0xFF bytes.
  Bytes& I32(std::size_t at, std::int64_t v) {
    for (int i = 0; i < 4; ++i) data_.at(at + i) = static_cast<std::uint8_t>(static_cast<std::uint64_t>(v) >> (8 * i));
    return *this;
  }
  // Copies the raw bits of the double, lowest byte first, so NaN and infinity can be written
  // exactly.
  Bytes& F64(std::size_t at, double v) {
    const auto bits = std::bit_cast<std::uint64_t>(v);
    for (int i = 0; i < 8; ++i) data_.at(at + i) = static_cast<std::uint8_t>(bits >> (8 * i));
    return *this;
  }
  // Writes a length byte, then the characters. Nothing checks the field's width, which lets the
  // tests store too long a length.
  Bytes& Str(std::size_t at, const std::string& s) {
    data_.at(at) = static_cast<std::uint8_t>(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) data_.at(at + 1 + i) = static_cast<std::uint8_t>(s[i]);
    return *this;
  }
  Bytes& Append(const Bytes& other) {
    data_.insert(data_.end(), other.data_.begin(), other.data_.end());
    return *this;
  }
  Bytes& Append(const std::string& text) {
    data_.insert(data_.end(), text.begin(), text.end());
    return *this;
  }
  QByteArray Array() const { return {reinterpret_cast<const char*>(data_.data()), static_cast<qsizetype>(data_.size())}; }
  std::size_t Size() const { return data_.size(); }

 private:
  std::vector<std::uint8_t> data_;
};

// A curve "Hand" with two points, one text and one mark.
Bytes HandCurve(const std::string& name = "Hand") {
  // The record is 120 bytes. Name at 0, enabled at 33, colour at 36, width at 40 and pen style at
  // 41. Point, text and mark counts (2, 1, 1) at 44, 48 and 52, X and Y offsets at 56 and 64, font
  // name at 72, font size at 108, style at 112 and mark size at 113. The curve-loading test checks
  // each of these fields.
  Bytes c(120);
  c.Str(0, name).U8(33, 1).I32(36, 0x0000FF00).U8(40, 3).U8(41, 2);
  c.I32(44, 2).I32(48, 1).I32(52, 1).F64(56, 0.5).F64(64, -1.25);
  c.Str(72, "arial").I32(108, 9).U8(112, 1 | 4).U8(113, 6);
  // Each point is an X then a Y double, 16 bytes; a text record takes 52 bytes and a mark record
  // 12.
  Bytes points(32);
  points.F64(0, 1.0).F64(8, 2.0).F64(16, 3.0).F64(24, 4.5);
  Bytes text(52);
  text.I32(0, 1).Str(4, "peak").I32(40, 0x000000FF).I32(44, -3).I32(48, 7);
  Bytes mark(12);
  mark.I32(0, 0).U8(4, 2).I32(8, 0x00FF0000);
  return c.Append(points).Append(text).Append(mark);
}

void FillAxis(Bytes& b, std::size_t at, const std::string& title, double min, double max) {
  // The axis record starts at at. It holds the title, a length of 999 at +36, Min and Max at +44
  // and +52, and OrgMin and OrgMax one unit outside them. The zoom of 1.0 sits at +76; main ticks,
  // sub ticks and decimals sit at +84, +85 and +88. Two records begin 152 bytes apart.
  b.Str(at, title).I32(at + 36, 999).F64(at + 44, min).F64(at + 52, max).F64(at + 60, min - 1).F64(at + 68, max + 1);
  b.F64(at + 76, 1.0).U8(at + 84, 4).U8(at + 85, 2).U8(at + 86, 8).U8(at + 87, 3).U8(at + 88, 1);
  b.U8(at + 89, 1).U8(at + 90, 1).I32(at + 132, 0).I32(at + 136, 1);
}

// A graph file with one hand-made curve and two hint lines.
Bytes HandGraph() {
  // The fixed part is 572 bytes. Title, zoom at 40, max zoom at 48 and curve count at 56 come
  // first, then the axes at 64 and 216. Five colours start at 368 and eight positions (10 to 17)
  // at 400. Three fonts begin at 448, one every 40 bytes.
  Bytes g(572);
  g.Str(0, "Hand graph").F64(40, 1.5).F64(48, 4.0).I32(56, 1);
  FillAxis(g, 64, "rpm", 0, 8000);
  FillAxis(g, 216, "ms", -2, 6);
  // Colour i is 0x010101 times i + 1, so the second one, 0x020202, is the one read back as
  // TickColor.
  for (int i = 0; i < 5; ++i) g.I32(368 + 4 * i, 0x00010101 * (i + 1));
  for (int i = 0; i < 8; ++i) g.I32(400 + 4 * i, 10 + i);
  g.Str(448, "courier").I32(448 + 36, 6).U8(448 + 40, 2);
  g.Str(448 + 41, "arial").I32(448 + 76, 9).U8(448 + 80, 1);
  g.Str(448 + 81, "times").I32(448 + 116, 12).U8(448 + 120, 3);
  // The curve follows the fixed part, and the hint lines end the file, each closed by CR LF.
  return g.Append(HandCurve()).Append(std::string("first\r\nsecond\r\n"));
}

// The fixture: a scripted dialog service, a temporary folder and a graph.
class XYGraphFilesTest : public ::testing::Test {
 protected:
  QString Path(const QString& name) const { return dir_.filePath(name); }
  void Write(const QString& name, const QByteArray& bytes) {
    QFile f(Path(name));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
  }
  QByteArray Read(const QString& name) const {
    QFile f(Path(name));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  }
  // The graph's whole state as its file would store it.
  QByteArray Snapshot(TXYGraph& graph) {
    // Saving the whole graph and reading the file back gives a byte string. Comparing two such
    // strings checks every stored field at once.
    EXPECT_TRUE(graph.SaveGraphToFile(Path("snapshot.xyg")));
    return Read("snapshot.xyg");
  }
  // The example graph: one curve "Test" of (0, 0), (1, 1), (2, 4), hints a, b.
  static void FillExample(TXYGraph& graph) {
    graph.Paint();
    const std::int32_t c = graph.MakeCurve("Test", platform::clLime, 2, psSolid, true);
    graph.AddPoint(c, 0, 0);
    graph.AddPoint(c, 1, 1);
    graph.AddPoint(c, 2, 4);
    graph.HintPanel()->SetLines({"a", "b"});
  }

  platform::ScriptedDialogService dialogs_;
  QTemporaryDir dir_;
};

// ---------------------------------------------------------------- reading hand-made files

TEST_F(XYGraphFilesTest, HandMadeCurveFileLoadsIntoTheGraph) {
  Write("hand.xyc", HandCurve().Array());
  TXYGraph graph;
  ASSERT_TRUE(graph.LoadCurveFromFile(Path("hand.xyc"))) << graph.FileError().toStdString();
  ASSERT_EQ(graph.CurveCount(), 1);
  const TCurve& c = *graph.Curve(0);
  EXPECT_EQ(c.Name, "Hand");
  EXPECT_TRUE(c.Enabled);
  EXPECT_EQ(c.Color, platform::clLime);
  EXPECT_EQ(c.Width, 3);
  EXPECT_EQ(c.PenStyle, psDot);
  EXPECT_EQ(c.XOfs, 0.5);
  EXPECT_EQ(c.YOfs, -1.25);
  EXPECT_EQ(c.Font.Name(), "arial");
  EXPECT_EQ(c.Font.Size(), 9);
  EXPECT_EQ(c.Font.Style(), fsBold | fsUnderline);
  EXPECT_EQ(c.MarkSize, 6);
  ASSERT_EQ(c.Points.size(), 2u);
  EXPECT_EQ(c.Points[1].X, 3.0);
  EXPECT_EQ(c.Points[1].Y, 4.5);
  ASSERT_EQ(c.Texts.size(), 1u);
  EXPECT_EQ(c.Texts[0].Point, 1);
  EXPECT_EQ(c.Texts[0].Text, "peak");
  EXPECT_EQ(c.Texts[0].Color, platform::clRed);
  EXPECT_EQ(c.Texts[0].DX, -3);
  EXPECT_EQ(c.Texts[0].DY, 7);
  ASSERT_EQ(c.Marks.size(), 1u);
  EXPECT_EQ(c.Marks[0].Type, mtCross);
  EXPECT_EQ(c.Marks[0].Color, platform::clBlue);
  // A missing file fails and sets FileError, and no ExpectMessage is queued for it.
  EXPECT_FALSE(graph.LoadCurveFromFile(Path("missing.xyc")));  // no message for a missing file
  EXPECT_FALSE(graph.FileError().isEmpty());
}

// Graph lengths are set by the next paint from this widget: X is 400 minus positions 10 and 11,
// giving 379, and Y is 300 - 12 - 13 = 275. The X scale follows as 379 / 8000 pixels per unit.
TEST_F(XYGraphFilesTest, HandMadeGraphFileLoadsAndPlotsAtTheWidgetsSize) {
  Write("hand.xyg", HandGraph().Array());
  TXYGraph graph;
  graph.Paint();
  ASSERT_TRUE(graph.LoadGraphFromFile(Path("hand.xyg"))) << graph.FileError().toStdString();
  EXPECT_EQ(graph.GraphTitle(), "Hand graph");
  EXPECT_EQ(graph.Zoom(), 1.5);
  EXPECT_EQ(graph.MaxZoom(), 4.0);
  const TAxis& x = graph.XAxis();
  EXPECT_EQ(x.Title(), "rpm");
  EXPECT_EQ(x.Min(), 0);
  EXPECT_EQ(x.Max(), 8000);
  EXPECT_EQ(x.OrgMin(), -1);
  EXPECT_EQ(x.OrgMax(), 8001);
  EXPECT_EQ(x.MainTicks(), 4);
  EXPECT_EQ(x.SubTicks(), 2);
  EXPECT_EQ(x.Decimals(), 1);
  EXPECT_TRUE(x.ShowSubGrid());
  EXPECT_EQ(graph.YAxis().Title(), "ms");
  EXPECT_EQ(graph.YAxis().Min(), -2);
  EXPECT_EQ(graph.Colors().TickColor(), TColor::FromValue(0x00020202));
  EXPECT_EQ(graph.Positions().XAxisLeft(), 10);
  EXPECT_EQ(graph.Positions().YAxisTitle(), 17);
  EXPECT_EQ(graph.Fonts().AxisScale().Name(), "courier");
  EXPECT_EQ(graph.Fonts().AxisScale().Style(), fsItalic);
  EXPECT_EQ(graph.Fonts().GraphTitle().Size(), 12);
  ASSERT_EQ(graph.CurveCount(), 1);
  EXPECT_EQ(graph.Curve(0)->Points.size(), 2u);
  EXPECT_EQ(graph.HintPanel()->Lines(), QStringList({"first", "second"}));
  // The file's length of 999 pixels came from another widget: the paint that
  // follows the load takes the lengths from this one (400 x 300).
  EXPECT_EQ(x.Length(), 400 - 10 - 11);
  EXPECT_EQ(graph.YAxis().Length(), 300 - 12 - 13);
  EXPECT_DOUBLE_EQ(x.PixelsPerUnit(), (400 - 10 - 11) / 8000.0);
}

// ---------------------------------------------------------------- writing

TEST_F(XYGraphFilesTest, ExampleGraphSavesAsTheFormatsBytesAndReloadsIdentically) {
  TXYGraph graph;
  FillExample(graph);
  ASSERT_TRUE(graph.SaveGraphToFile(Path("example.xyg")));
  const QByteArray bytes = Read("example.xyg");
  // A 168-byte curve is the 120-byte record plus three 16-byte points, with no texts or marks; 572
  // + 168 + 6 = 746.
  ASSERT_EQ(bytes.size(), 746);  // 572 fixed, a 168-byte curve, "a\r\nb\r\n"
  // The curve name is stored as its length byte 4 followed by "Test".
  EXPECT_EQ(bytes.mid(572, 5), QByteArray("\x04Test", 5));
  EXPECT_EQ(bytes[572 + 33], 1);  // enabled
  EXPECT_EQ(bytes.right(6), QByteArray("a\r\nb\r\n"));
  EXPECT_EQ(bytes.mid(56, 4), QByteArray("\x01\0\0\0", 4));  // one curve

  // A fresh graph that loads the file and saves it again must produce the very same bytes.
  TXYGraph fresh;
  fresh.Paint();
  ASSERT_TRUE(fresh.LoadGraphFromFile(Path("example.xyg")));
  ASSERT_TRUE(fresh.SaveGraphToFile(Path("again.xyg")));
  EXPECT_EQ(Read("again.xyg"), bytes);
}

TEST_F(XYGraphFilesTest, GraphFileRestoresEverythingAndAppendsItsCurves) {
  TXYGraph graph;
  graph.Paint();
  graph.SetGraphTitle("Restored");
  graph.SetMaxZoom(8);
  graph.XAxis().SetFloat(1, 50);
  graph.XAxis().SetByte(0, 10);
  graph.XAxis().SetByte(4, 3);
  graph.YAxis().SetBoolean(1, true);
  graph.SetZoom(2);  // the range restored by Reset stays the set one
  graph.DoPan(7, -5);
  graph.Colors().SetColor(TColors::kGraphBkGnd, platform::clNavy);
  graph.Positions().SetInteger(TPositions::kXAxisLeft, 70);
  graph.Fonts().AxisTitle().SetSize(11);
  // Three curves are saved, each disabled with a dashed pen and one point.
  for (const char* name : {"one", "two", "three"}) graph.AddPoint(graph.MakeCurve(name, platform::clRed, 1, psDash, false), 1, 2);
  graph.HintPanel()->SetLines({"hint"});
  ASSERT_TRUE(graph.SaveGraphToFile(Path("full.xyg")));

  TXYGraph other;
  other.Paint();
  other.MakeCurve("mine", platform::clRed, 1, psSolid, true);
  other.MakeCurve("two", platform::clRed, 1, psSolid, true);
  // The loaded curves are appended after the two present: "mine" 0, "two" 1, "one" 2, "two1" 3,
  // "three" 4. Only the clashing "two" is renamed.
  ASSERT_TRUE(other.LoadGraphFromFile(Path("full.xyg")));
  EXPECT_EQ(other.CurveCount(), 5);
  EXPECT_EQ(other.GetCurveName(3), "two1");  // a name already present gets a number
  EXPECT_FALSE(other.Curve(4)->Enabled);
  EXPECT_EQ(other.Curve(4)->PenStyle, psDash);
  EXPECT_EQ(other.GraphTitle(), "Restored");
  EXPECT_EQ(other.Zoom(), 2);
  EXPECT_EQ(other.MaxZoom(), 8);
  // Loops over the two axis getters as pointers to members and compares the stored records field
  // by field.
  for (auto axis : {&TXYGraph::XAxis, &TXYGraph::YAxis}) {
    const graph_file::AxisRecord a = (graph.*axis)().Record();
    const graph_file::AxisRecord b = (other.*axis)().Record();
    EXPECT_EQ(a.Min, b.Min);
    EXPECT_EQ(a.Max, b.Max);
    EXPECT_EQ(a.OrgMin, b.OrgMin);
    EXPECT_EQ(a.OrgMax, b.OrgMax);
    EXPECT_EQ(a.MainTicks, b.MainTicks);
    EXPECT_EQ(a.Decimals, b.Decimals);
    EXPECT_EQ(a.ShowSubGrid, b.ShowSubGrid);
    EXPECT_EQ(a.Origin, b.Origin);
    EXPECT_EQ(a.SubTickShift, b.SubTickShift);
  }
  // SetFloat(1, 50) on the X axis shows up as OrgMax 50 after the load.
  EXPECT_EQ(other.XAxis().OrgMax(), 50);
  EXPECT_EQ(other.Colors().GraphBkGnd(), platform::clNavy);
  EXPECT_EQ(other.Positions().XAxisLeft(), 70);
  EXPECT_EQ(other.Fonts().AxisTitle().Size(), 11);
  EXPECT_EQ(other.HintPanel()->Lines(), QStringList({"hint"}));
}

TEST_F(XYGraphFilesTest, CurveStreamRoundTripRenamesACurveThatExists) {
  TXYGraph graph;
  FillExample(graph);
  graph.AddText(0, 2, 1, 1, "top", platform::clRed);
  graph.AddMark(0, 1, mtCircle, platform::clBlue);
  QBuffer buffer;
  buffer.open(QIODevice::ReadWrite);
  ASSERT_TRUE(graph.SaveCurveToStream(&buffer, 0));
  // 232 bytes: the 120-byte record, three points of 16 bytes, one 52-byte text and one 12-byte
  // mark.
  EXPECT_EQ(buffer.size(), 120 + 3 * 16 + 52 + 12);
  // A missing curve index and a null stream both return false and add nothing to the buffer.
  EXPECT_FALSE(graph.SaveCurveToStream(&buffer, 5));  // no such curve: nothing written
  EXPECT_FALSE(graph.SaveCurveToStream(nullptr, 0));
  EXPECT_EQ(buffer.size(), 120 + 3 * 16 + 52 + 12);
  buffer.seek(0);
  // Reading the record back adds a second curve, and its name "Test" clashes, so it becomes
  // "Test1".
  ASSERT_TRUE(graph.LoadCurveFromStream(&buffer));
  ASSERT_EQ(graph.CurveCount(), 2);
  EXPECT_EQ(graph.GetCurveName(1), "Test1");
  EXPECT_EQ(graph.Curve(1)->Points.size(), 3u);
  EXPECT_EQ(graph.Curve(1)->Texts[0].Text, "top");
  EXPECT_EQ(graph.Curve(1)->Marks[0].Type, mtCircle);

  QBuffer read_only;
  // A read-only buffer cannot be written, so the save shows one message box and fails.
  read_only.open(QIODevice::ReadOnly);
  dialogs_.ExpectMessage(platform::mrOk);
  EXPECT_FALSE(graph.SaveCurveToStream(&read_only, 0));
  EXPECT_EQ(dialogs_.Boxes().back().text, "Error writing stream!");
}

// ---------------------------------------------------------------- refusing bad input

TEST_F(XYGraphFilesTest, EveryTruncationOfAGraphFileFailsOnceAndChangesNothing) {
  // Every prefix up to 739 bytes, including the empty file, must fail with exactly one message
  // box. 746 - 6 = 740 is where the hint lines start.
  TXYGraph source;
  FillExample(source);
  ASSERT_TRUE(source.SaveGraphToFile(Path("example.xyg")));
  const QByteArray whole = Read("example.xyg");

  TXYGraph graph;
  graph.Paint();
  graph.MakeCurve("kept", platform::clRed, 1, psSolid, true);
  const QByteArray before = Snapshot(graph);
  // The hint lines start at 740; any cut before them leaves a record short.
  for (int n = 0; n < 740; ++n) {
    Write("cut.xyg", whole.left(n));
    dialogs_.ExpectMessage(platform::mrOk);
    ASSERT_FALSE(graph.LoadGraphFromFile(Path("cut.xyg"))) << n;
    ASSERT_EQ(dialogs_.Pending(), 0u) << n;
    ASSERT_FALSE(graph.FileError().isEmpty());
  }
  EXPECT_EQ(dialogs_.Boxes().size(), 740u);
  EXPECT_EQ(dialogs_.Boxes().back().text, "Error reading stream!");
  // The graph still holds "kept" and nothing else, so none of the 740 failed loads changed it.
  EXPECT_EQ(Snapshot(graph), before);

  // A curve count of a million fails at once on the size of the file.
  QByteArray huge = whole;
  // Bytes 56 to 58 are the low bytes of the curve count, so 0x40, 0x42 and 0x0F give 0x0F4240. The
  // other fields stay valid, so the count is the only fault.
  huge[56] = '\x40';
  huge[57] = '\x42';
  huge[58] = '\x0F';
  Write("huge.xyg", huge);
  dialogs_.ExpectMessage(platform::mrOk);
  EXPECT_FALSE(graph.LoadGraphFromFile(Path("huge.xyg")));
  EXPECT_EQ(graph.FileError(), QStringLiteral("the curve count exceeds the data"));
  EXPECT_EQ(Snapshot(graph), before);
}

TEST_F(XYGraphFilesTest, FieldsOutOfTheirRangeAreRefusedWithAReason) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* what;
    std::function<void(Bytes&)> spoil;
  };
  // Curve fields below are offsets from the start of the record. Its two points end at +152, where
  // the text record begins, with its string's length byte at +4.
  const std::size_t c = 572;  // the curve record
  // Each case spoils one field of an otherwise valid HandGraph file, and each spoiled file must be
  // refused with one message and a non-empty reason.
  const std::vector<Case> cases = {
      {"title longer than 32", [](Bytes& b) { b.U8(0, 33); }},
      {"zoom 0", [](Bytes& b) { b.F64(40, 0); }},
      {"max zoom NaN", [&](Bytes& b) { b.F64(48, nan); }},
      {"negative curve count", [](Bytes& b) { b.I32(56, -1); }},
      {"X Min = Max", [](Bytes& b) { b.F64(64 + 44, 8000); }},
      {"Y OrgMin > OrgMax", [](Bytes& b) { b.F64(216 + 60, 100); }},
      {"no main ticks", [](Bytes& b) { b.U8(64 + 84, 0); }},
      {"no sub ticks", [](Bytes& b) { b.U8(216 + 85, 0); }},
      {"5 decimals", [](Bytes& b) { b.U8(64 + 88, 5); }},
      {"infinite pixel scale", [](Bytes& b) { b.F64(64 + 92, std::numeric_limits<double>::infinity()); }},
      {"axis zoom below 0", [](Bytes& b) { b.F64(216 + 76, -1); }},
      {"font size 0", [](Bytes& b) { b.I32(448 + 76, 0); }},
      {"mark size 9", [&](Bytes& b) { b.U8(c + 113, 9); }},
      {"mark size 1", [&](Bytes& b) { b.U8(c + 113, 1); }},
      {"pen style 7", [&](Bytes& b) { b.U8(c + 41, 7); }},
      {"curve font size negative", [&](Bytes& b) { b.I32(c + 108, -4); }},
      {"point count beyond the data", [&](Bytes& b) { b.I32(c + 44, 0x7FFFFFFF); }},
      {"negative text count", [&](Bytes& b) { b.I32(c + 48, -1); }},
      {"NaN point", [&](Bytes& b) { b.F64(c + 120 + 8, nan); }},
      {"text longer than 32", [&](Bytes& b) { b.U8(c + 120 + 32 + 4, 40); }},
  };
  TXYGraph graph;
  graph.Paint();
  const QByteArray before = Snapshot(graph);
  for (const Case& k : cases) {
    Bytes file = HandGraph();
    k.spoil(file);
    Write("bad.xyg", file.Array());
    dialogs_.ExpectMessage(platform::mrOk);
    EXPECT_FALSE(graph.LoadGraphFromFile(Path("bad.xyg"))) << k.what;
    EXPECT_FALSE(graph.FileError().isEmpty()) << k.what;
  }
  // After every refused file, the graph still saves exactly as it did before the first.
  EXPECT_EQ(Snapshot(graph), before);
  EXPECT_EQ(dialogs_.Pending(), 0u);

  // A bad curve file leaves no half-read curve behind, and the stream where
  // it was.
  Bytes curve = HandCurve();
  // The count says five marks but only one mark record follows. The failed read adds no curve and
  // seeks the buffer back to 0.
  curve.I32(52, 5);  // five marks, one present
  QBuffer buffer;
  buffer.setData(curve.Array());
  buffer.open(QIODevice::ReadOnly);
  dialogs_.ExpectMessage(platform::mrOk);
  EXPECT_FALSE(graph.LoadCurveFromStream(&buffer));
  EXPECT_EQ(graph.CurveCount(), 0);
  EXPECT_EQ(buffer.pos(), 0);
}

// ---------------------------------------------------------------- failed saves

// Limits the size of files this process writes, so that a save fails part
// way; SIGXFSZ is ignored so that the write returns an error instead.
class FileSizeLimit {
 public:
  // Only the soft limit changes, and the old limit and handler are kept for the destructor. With
  // SIGXFSZ ignored, a write past the limit fails with an error rather than ending the process.
  explicit FileSizeLimit(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &old_);
    old_handler_ = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit = old_;
    limit.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &limit);
  }
  // Restores the limit before the handler, so no later write can raise the signal while it is
  // ignored.
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &old_);
    std::signal(SIGXFSZ, old_handler_);
  }

 private:
  rlimit old_{};
  void (*old_handler_)(int) = nullptr;
};

TEST_F(XYGraphFilesTest, AFailedSaveLeavesThePreviousFileAsItWas) {
  TXYGraph graph;
  FillExample(graph);
  const QByteArray old_file("previous contents");
  Write("graph.xyg", old_file);
  Write("curve.xyc", old_file);
  Write("drawing.dxf", old_file);
  {
    // A 100-byte limit is below the size of every file these three calls write, so each one fails
    // part way.
    const FileSizeLimit limit(100);
    EXPECT_FALSE(graph.SaveGraphToFile(Path("graph.xyg")));
    EXPECT_FALSE(graph.FileError().isEmpty());
    EXPECT_FALSE(graph.SaveCurveToFile(Path("curve.xyc"), 0));
    EXPECT_FALSE(graph.MakeDXF(Path("drawing.dxf"), 0, 0, 10, 10, 0, 0, 10, 10, 1, 2));
  }
  EXPECT_EQ(Read("graph.xyg"), old_file);
  EXPECT_EQ(Read("curve.xyc"), old_file);
  EXPECT_EQ(Read("drawing.dxf"), old_file);
  // Three entries means the failed saves left no extra file next to the old ones.
  EXPECT_EQ(QDir(dir_.path()).entryList(QDir::Files).size(), 3);  // no temporary file left behind

  EXPECT_FALSE(graph.SaveCurveToFile(Path("curve.xyc"), 3));  // no such curve
  EXPECT_EQ(Read("curve.xyc"), old_file);
  // A path inside a missing folder fails with a reason that names the creation.
  EXPECT_FALSE(graph.SaveGraphToFile(Path("no/such/folder/graph.xyg")));
  EXPECT_TRUE(graph.FileError().contains("cannot create")) << graph.FileError().toStdString();
  EXPECT_TRUE(graph.SaveCurveToFile(Path("curve.xyc"), 0));
  // Once the limit is gone, the same save succeeds and writes one 168-byte curve.
  EXPECT_EQ(Read("curve.xyc").size(), 168);
}

// ---------------------------------------------------------------- DXF

QStringList Groups(const QByteArray& text) {
  // Splitting on CR LF leaves an empty last piece only when the text ends in CR LF; that piece is
  // checked and then dropped.
  QStringList lines = QString::fromLatin1(text).split("\r\n");
  EXPECT_EQ(lines.takeLast(), "");  // every line ends in CR LF
  return lines;
}

// Walks the lines as (group code, value) pairs, two at a time; an odd last line is never read.
int CountGroup(const QStringList& lines, const QString& code, const QString& value) {
  int n = 0;
  for (qsizetype i = 0; i + 1 < lines.size(); i += 2) n += lines[i] == code && lines[i + 1] == value ? 1 : 0;
  return n;
}

// Even an empty graph draws six main lines per axis, each with a label, plus three titles, so
// there are 12 LINE and 15 TEXT entities. Both axes end with the label "10.00", and only the Y
// title has a 90-degree rotation.
TEST_F(XYGraphFilesTest, DxfHoldsHeaderAxesTitlesAndOnePolylinePerEnabledCurve) {
  TXYGraph graph;
  graph.Paint();
  ASSERT_TRUE(graph.MakeDXF(Path("empty.dxf"), 0, 0, 10, 10, 0, 0, 10, 10, 1, 2));
  const QByteArray empty = Read("empty.dxf");
  EXPECT_TRUE(empty.startsWith("0\r\nSECTION\r\n2\r\nHEADER\r\n9\r\n$LIMMIN\r\n"));
  EXPECT_TRUE(empty.endsWith("0\r\nENDSEC\r\n0\r\nEOF\r\n"));
  QStringList lines = Groups(empty);
  EXPECT_EQ(CountGroup(lines, "0", "POLYLINE"), 0);
  // 6 X and 6 Y main lines; no sub grid by default.
  EXPECT_EQ(CountGroup(lines, "0", "LINE"), 12);
  EXPECT_EQ(CountGroup(lines, "0", "TEXT"), 12 + 3);
  EXPECT_EQ(CountGroup(lines, "1", "X-Axis-Title"), 1);
  EXPECT_EQ(CountGroup(lines, "1", "10.00"), 2);  // the last label of each axis
  EXPECT_EQ(CountGroup(lines, "50", "90.00"), 1);  // the Y title stands upright

  const std::int32_t c = graph.MakeCurve("three", platform::clRed, 1, psSolid, true);
  graph.AddPoint(c, 1, 1);
  graph.AddPoint(c, 2, 4);
  graph.AddPoint(c, 3, 9);
  graph.SetXOfs(c, 0.5);
  // Only "three" is drawn: "off" is disabled and "none" has no points. So there is one POLYLINE
  // with flag 8, and three VERTEX records with flag 32.
  graph.AddPoint(graph.MakeCurve("off", platform::clRed, 1, psSolid, false), 1, 1);
  graph.MakeCurve("none", platform::clRed, 1, psSolid, true);
  // The output X range is 20 against an input of 10, so X values are doubled.
  ASSERT_TRUE(graph.MakeDXF(Path("three.dxf"), 0, 0, 10, 10, 0, 0, 20, 10, 1, 2));
  lines = Groups(Read("three.dxf"));
  EXPECT_EQ(CountGroup(lines, "0", "POLYLINE"), 1);
  EXPECT_EQ(CountGroup(lines, "70", "8"), 1);
  EXPECT_EQ(CountGroup(lines, "0", "VERTEX"), 3);
  EXPECT_EQ(CountGroup(lines, "70", "32"), 3);
  EXPECT_EQ(CountGroup(lines, "0", "SEQEND"), 1);
  const qsizetype first = lines.indexOf("VERTEX");
  // The first vertex is at X = (1 + 0.5) x 2 = 3.00, with Y unchanged at 1.00.
  EXPECT_EQ(lines.mid(first + 3, 4), QStringList({"10", "3.00", "20", "1.00"}));  // (1 + 0.5) x 2, 1
}

TEST_F(XYGraphFilesTest, DxfNumbersUseAPointAndTitlesCannotStartGroups) {
  // FToA writes two decimals with a point even while the platform separator is a comma, and
  // -1234.567 rounds to -1234.57. The old separator is restored for other tests.
  const char saved = platform::DecimalSeparator();
  platform::SetDecimalSeparator(',');
  TDXFOut dxf(0, 0, 10, 10, 0, 0, 10, 10, 1, 2);
  EXPECT_EQ(dxf.FToA(1.5), "1.50");
  EXPECT_EQ(dxf.FToA(-1234.567), "-1234.57");
  platform::SetDecimalSeparator(saved);

  // Equal ranges leave coordinates as they are; twice the range doubles them.
  EXPECT_EQ(dxf.ToX(3.25), 3.25);
  EXPECT_EQ(dxf.ToY(-7), -7);
  // Input ranges of 10 x 10 and output ranges of 20 x 5 scale X by 2 and Y by 0.5, so 3 becomes 6
  // and 4 becomes 2.
  TDXFOut wide(0, 0, 10, 10, 0, 0, 20, 5, 1, 2);
  EXPECT_EQ(wide.ToX(3), 6);
  EXPECT_EQ(wide.ToY(4), 2);
  TDXFOut flat(5, 5, 5, 5, 0, 0, 20, 20, 1, 2);  // no range: unchanged
  EXPECT_EQ(flat.ToX(3), 3);

  // One DText call adds eight groups, 16 lines, and the text value sits at 12 and 13. Each CR and
  // LF becomes a space, so "a\r\n0" gives "a  0", and the text cannot start new groups such as an
  // early EOF.
  dxf.DText(0, 0, 0, 1, 0, "a\r\n0\r\nEOF");
  ASSERT_EQ(dxf.Lines.size(), 2 * 8);
  EXPECT_EQ(dxf.Lines[12], "1");
  EXPECT_EQ(dxf.Lines[13], "a  0  EOF");
  // A 40-character layer name is cut to 32 characters.
  dxf.SetLayer(QString(40, 'L'));
  EXPECT_EQ(dxf.LayerName().size(), 32);
}

}  // namespace
