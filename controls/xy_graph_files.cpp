// The XY graph's curve and graph files and its DXF export.

#include <QFile>
#include <QFileInfo>
#include <QIODevice>
#include <QSaveFile>

#include <algorithm>
#include <span>

#include "controls/dxf_out.h"
#include "controls/xy_graph.h"
#include "platform/number_text.h"
#include "platform/qt/dialog_service.h"

namespace controls {

namespace {

// Both texts are only shown in a dialog; the detailed reason for each failure goes to file_error_.
const QString kErrorReading = QStringLiteral("Error reading stream!");
const QString kErrorWriting = QStringLiteral("Error writing stream!");

// Shows a custom-type message with a single OK button; callers set file_error_ themselves before
// or after it.
void ShowMessage(const QString& text) {
  platform::Dialogs().MessageDlg(text, platform::TMsgDlgType::mtCustom, platform::mbOK);
}

// Goes through ToStr32 and then Latin-1, so characters outside Latin-1 are not kept in the file.
std::string Latin1(const QString& text) { return ToStr32(text).toLatin1().toStdString(); }

// The size is passed explicitly, so embedded NUL bytes stay in the string instead of ending it.
QString FromLatin1(const std::string& text) {
  return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
}

QString Reason(const std::string& error) { return QString::fromStdString(error); }

// Reads exactly n bytes, in pieces, so that a count the stream cannot back
// never reserves more than it delivers.
bool ReadExactly(QIODevice& stream, std::uint64_t n, QByteArray& out) {
  // Each read asks for at most 1 MiB. A count of 3 MiB from a stream holding 1.5 MiB stops with
  // false after the second piece, instead of reserving 3 MiB at once.
  constexpr qint64 kPiece = 1 << 20;
  out.clear();
  while (static_cast<std::uint64_t>(out.size()) < n) {
    const qint64 want = static_cast<qint64>(std::min<std::uint64_t>(n - static_cast<std::uint64_t>(out.size()),
                                                                    kPiece));
    const QByteArray piece = stream.read(want);
    // An empty piece means the data ended or the read failed; out then holds only what arrived.
    if (piece.isEmpty()) return false;
    out += piece;
  }
  return true;
}

// A view over the array's bytes with no copy; it is valid only while data lives unchanged.
std::span<const std::uint8_t> Bytes(const QByteArray& data) {
  return {reinterpret_cast<const std::uint8_t*>(data.constData()), static_cast<std::size_t>(data.size())};
}

// A partial write counts as a failure; an empty vector writes nothing and succeeds.
bool WriteAll(QIODevice& stream, const std::vector<std::uint8_t>& bytes) {
  const auto n = static_cast<qint64>(bytes.size());
  return stream.write(reinterpret_cast<const char*>(bytes.data()), n) == n;
}

// Writes the file through a temporary one beside it; the target is replaced
// only when `write` succeeded and the data reached the disk.
template <typename Write>
bool SaveAtomically(const QString& file_name, QString& error, Write write) {
  QSaveFile file(file_name);
  if (!file.open(QIODevice::WriteOnly)) {
    error = QStringLiteral("cannot create %1: %2").arg(file_name, file.errorString());
    return false;
  }
  // write may fill error itself, because callers pass file_error_, which SaveCurveToStream sets.
  // The generic text is used only when error is still empty. cancelWriting leaves the existing
  // target untouched.
  if (!write(file)) {
    file.cancelWriting();
    if (error.isEmpty()) error = QStringLiteral("writing %1 failed").arg(file_name);
    return false;
  }
  // The buffered rest must reach the file before it is taken: a commit
  // after a failed flush would still replace the target with a short file.
  if (!file.flush()) {
    error = QStringLiteral("cannot write %1: %2").arg(file_name, file.errorString());
    file.cancelWriting();
    return false;
  }
  if (!file.commit()) {
    error = QStringLiteral("cannot write %1: %2").arg(file_name, file.errorString());
    return false;
  }
  return true;
}

}  // namespace

// ---------------------------------------------------------------- curves

bool TXYGraph::CurveRecord(std::int32_t index, graph_file::CurveRecord& r) const {
  // An index out of range returns false and leaves r as it was.
  if (index < 0 || index >= CurveCount()) return false;
  const TCurve& c = *curves_[static_cast<size_t>(index)];
  r.Name = Latin1(c.Name);
  r.Enabled = c.Enabled;
  r.Color = c.Color.Value();
  r.Width = c.Width;
  r.PenStyle = static_cast<std::uint8_t>(c.PenStyle);
  r.XOfs = c.XOfs;
  r.YOfs = c.YOfs;
  r.FontName = Latin1(c.Font.Name());
  r.FontSize = c.Font.Size();
  // Only the low four style bits fit the stored one-byte field.
  r.FontStyle = static_cast<std::uint8_t>(c.Font.Style() & 0x0Fu);
  r.MarkSize = static_cast<std::uint8_t>(c.MarkSize);
  // The lists are cleared so that a reused record carries no points, texts or marks from an
  // earlier curve.
  r.Points.clear();
  for (const TCurvePoint& p : c.Points) r.Points.push_back({p.X, p.Y});
  r.Texts.clear();
  for (const TCurveText& t : c.Texts) r.Texts.push_back({t.Point, Latin1(t.Text), t.Color.Value(), t.DX, t.DY});
  r.Marks.clear();
  for (const TCurveMark& m : c.Marks) {
    r.Marks.push_back({m.Point, static_cast<std::uint8_t>(m.Type), m.Color.Value()});
  }
  return true;
}

// The inverse of CurveRecord: MakeCurve creates the curve with name, colour, width, pen style and
// enabled state, then the remaining fields are copied in. Returns the new curve's index.
std::int32_t TXYGraph::AppendCurve(const graph_file::CurveRecord& r) {
  const std::int32_t index = MakeCurve(FromLatin1(r.Name), TColor::FromValue(r.Color), r.Width,
                                       static_cast<TPenStyle>(r.PenStyle), r.Enabled);
  TCurve& c = *curves_[static_cast<size_t>(index)];
  c.XOfs = r.XOfs;
  c.YOfs = r.YOfs;
  SetCurveFont(index, FromLatin1(r.FontName), r.FontSize, r.FontStyle);
  c.MarkSize = static_cast<TMarkSize>(r.MarkSize);
  c.Points.reserve(r.Points.size());
  for (const graph_file::PointRecord& p : r.Points) c.Points.push_back({p.X, p.Y});
  for (const graph_file::TextRecord& t : r.Texts) {
    c.Texts.push_back({t.Point, FromLatin1(t.Text), TColor::FromValue(t.Color), t.DX, t.DY});
  }
  for (const graph_file::MarkRecord& m : r.Marks) {
    c.Marks.push_back({m.Point, static_cast<TMarkType>(m.Type), TColor::FromValue(m.Color)});
  }
  return index;
}

// A null stream or a bad index only sets file_error_; only a failed write also shows the dialog.
bool TXYGraph::SaveCurveToStream(QIODevice* stream, std::int32_t curve) {
  graph_file::CurveRecord record;
  if (stream == nullptr) {
    file_error_ = QStringLiteral("no stream");
    return false;
  }
  if (!CurveRecord(curve, record)) {
    file_error_ = QStringLiteral("no curve %1").arg(curve);
    return false;
  }
  if (!WriteAll(*stream, graph_file::WriteCurve(record))) {
    file_error_ = QStringLiteral("writing the curve failed: %1").arg(stream->errorString());
    ShowMessage(kErrorWriting);
    return false;
  }
  return true;
}

bool TXYGraph::LoadCurveFromStream(QIODevice* stream) {
  if (stream == nullptr) {
    file_error_ = QStringLiteral("no stream");
    return false;
  }
  // The start position is kept so that a failed read leaves a seekable stream where it began.
  const qint64 start = stream->pos();
  auto fail = [&](const QString& reason) {
    file_error_ = reason;
    if (!stream->isSequential()) stream->seek(start);
    ShowMessage(kErrorReading);
    return false;
  };
  // A short header at the end of the data is passed on as it is; ReadCurveHeader reports it
  // through error.
  const QByteArray header = stream->read(static_cast<qint64>(graph_file::kCurveHeaderSize));
  graph_file::CurveRecord record;
  graph_file::CurveCounts counts;
  std::string error;
  std::size_t pos = 0;
  if (!graph_file::ReadCurveHeader(Bytes(header), pos, record, counts, error)) return fail(Reason(error));
  // need is the byte size of the points, texts and marks that the header announces.
  const std::uint64_t need = counts.RecordBytes();
  // On a random-access stream the announced size is checked against the bytes left before anything
  // is read. A sequential stream has no dependable count, so ReadExactly bounds it there.
  if (!stream->isSequential() && need > static_cast<std::uint64_t>(std::max<qint64>(stream->bytesAvailable(), 0))) {
    return fail(QStringLiteral("the curve counts exceed the data"));
  }
  QByteArray body;
  if (!ReadExactly(*stream, need, body)) return fail(QStringLiteral("the data ends inside a curve"));
  // Offsets in body count from zero, not from the end of the header.
  pos = 0;
  if (!graph_file::ReadCurveRecords(Bytes(body), pos, counts, record, error)) return fail(Reason(error));
  // The curve is added only after both header and body parsed, so a failed load adds nothing.
  AppendCurve(record);
  file_error_.clear();
  Paint();
  return true;
}

bool TXYGraph::SaveCurveToFile(const QString& file_name, std::int32_t curve) {
  file_error_.clear();
  // file_error_ is cleared first, so SaveAtomically's generic text appears only when the stream
  // write left no reason of its own.
  return SaveAtomically(file_name, file_error_, [&](QSaveFile& file) { return SaveCurveToStream(&file, curve); });
}

bool TXYGraph::LoadCurveFromFile(const QString& file_name) {
  QFile file(file_name);
  // A missing or unopenable file is reported without a dialog; only read and parse errors show
  // one.
  if (!file.exists()) {
    file_error_ = QStringLiteral("%1 does not exist").arg(file_name);
    return false;
  }
  if (!file.open(QIODevice::ReadOnly)) {
    file_error_ = QStringLiteral("cannot open %1: %2").arg(file_name, file.errorString());
    return false;
  }
  return LoadCurveFromStream(&file);
}

// ---------------------------------------------------------------- graph files

bool TXYGraph::SaveGraphToFile(const QString& file_name) {
  file_error_.clear();
  // The record captures title, zoom, axes, colours, margins, fonts and hint lines before the file
  // is opened.
  graph_file::GraphRecord g;
  g.Title = Latin1(graph_title_);
  g.Zoom = zoom_;
  g.MaxZoom = max_zoom_;
  g.XAxis = x_axis_.Record();
  g.YAxis = y_axis_.Record();
  for (int i = 0; i < TColors::kCount; ++i) g.Colors[static_cast<size_t>(i)] = colors_.Color(i).Value();
  for (int i = 0; i < TPositions::kCount; ++i) g.Margins[static_cast<size_t>(i)] = positions_.Value(i);
  for (int i = 0; i < TFonts::kCount; ++i) {
    const TFont& f = fonts_.Font(i);
    g.Fonts[static_cast<size_t>(i)] = {Latin1(f.Name()), f.Size(), static_cast<std::uint8_t>(f.Style() & 0x0Fu)};
  }
  for (const QString& line : hint_panel_->Lines()) g.HintLines.push_back(line.toLatin1().toStdString());
  return SaveAtomically(file_name, file_error_, [&](QSaveFile& file) {
    // Written in this order: the fixed part, which includes the curve count, then each curve by
    // index, then the hint lines.
    if (!WriteAll(file, graph_file::WriteGraphFixed(g, CurveCount()))) return false;
    // A curve that fails shows its message and the others are still written;
    // the file is then not taken.
    bool all = true;
    // The call comes before && all, so every curve is still attempted after one fails.
    for (std::int32_t i = 0; i < CurveCount(); ++i) all = SaveCurveToStream(&file, i) && all;
    if (!all) {
      const QString reason = file_error_;
      WriteAll(file, graph_file::WriteHintLines(g.HintLines));
      file_error_ = reason;
      return false;
    }
    return WriteAll(file, graph_file::WriteHintLines(g.HintLines));
  });
}

bool TXYGraph::LoadGraphFromFile(const QString& file_name) {
  QFile file(file_name);
  if (!file.exists()) {
    file_error_ = QStringLiteral("%1 does not exist").arg(file_name);
    return false;
  }
  if (!file.open(QIODevice::ReadOnly)) {
    file_error_ = QStringLiteral("cannot open %1: %2").arg(file_name, file.errorString());
    return false;
  }
  // The whole file is read and parsed before anything is applied, so a bad file leaves the graph
  // unchanged.
  const QByteArray contents = file.readAll();
  if (file.error() != QFileDevice::NoError) {
    file_error_ = QStringLiteral("cannot read %1: %2").arg(file_name, file.errorString());
    ShowMessage(kErrorReading);
    return false;
  }
  graph_file::GraphRecord g;
  std::string error;
  if (!graph_file::ReadGraph(Bytes(contents), g, error)) {
    file_error_ = Reason(error);
    ShowMessage(kErrorReading);
    return false;
  }
  // Everything is checked: apply it in one go and paint once at the end.
  applying_file_ = true;
  graph_title_ = ToStr32(FromLatin1(g.Title));
  zoom_ = g.Zoom;
  max_zoom_ = g.MaxZoom;
  x_axis_.TakeRecord(g.XAxis);
  y_axis_.TakeRecord(g.YAxis);
  for (int i = 0; i < TColors::kCount; ++i) colors_.TakeColor(i, TColor::FromValue(g.Colors[static_cast<size_t>(i)]));
  for (int i = 0; i < TPositions::kCount; ++i) positions_.TakeInteger(i, g.Margins[static_cast<size_t>(i)]);
  for (int i = 0; i < TFonts::kCount; ++i) {
    const graph_file::FontRecord& f = g.Fonts[static_cast<size_t>(i)];
    fonts_.Font(i).SetName(FromLatin1(f.Name));
    fonts_.Font(i).SetSize(f.Size);
    fonts_.Font(i).SetStyle(f.Style);
  }
  // Each stored curve goes through AppendCurve, the same path a single curve load uses.
  for (const graph_file::CurveRecord& c : g.Curves) AppendCurve(c);
  QStringList lines;
  for (const std::string& line : g.HintLines) lines << FromLatin1(line);
  hint_panel_->SetLines(lines);
  applying_file_ = false;
  // The axes are recalculated only after applying_file_ is lowered and every field is in place.
  x_axis_.CalcAxis();
  y_axis_.CalcAxis();
  // The stored axis lengths came from another widget's size.
  resized_ = true;
  file_error_.clear();
  hint_panel_->update();
  Paint();
  return true;
}

// ---------------------------------------------------------------- DXF

void TXYGraph::DXFAxis(TDXFOut& dxf) {
  // cw estimates one character's width as three quarters of the text height; labels and titles are
  // centred with it.
  const double th = dxf.TextHeight;
  const double cw = 0.75 * th;
  const TAxis& xa = x_axis_;
  const TAxis& ya = y_axis_;
  // Fixed notation with precision 7 and the axis' decimals, cut to 32 characters, spaces removed.
  auto label = [](const TAxis& axis, double value) {
    QString text = QString::fromLatin1(
                       platform::FloatToStrF(value, platform::TFloatFormat::ffFixed, 7, axis.Decimals()))
                       .left(32);
    text.remove(QLatin1Char(' '));
    return text;
  };
  // Example: Min 0, Max 10, 5 main ticks and 4 sub ticks give step 2 and sub 0.5. Zero main ticks
  // makes step the whole range; zero sub ticks makes sub equal step.
  auto steps = [](const TAxis& axis, double& step, double& sub) {
    const double r = axis.Max() - axis.Min();
    step = axis.MainTicks() == 0 ? r : r / axis.MainTicks();
    sub = axis.SubTicks() == 0 ? step : step / axis.SubTicks();
  };
  double step = 0;
  double sub = 0;
  // X axis.
  steps(xa, step, sub);
  // Runs MainTicks + 1 times so both ends get a line; each line starts 5 units below the plot and
  // doubles as a tick.
  for (int i = 0; i <= xa.MainTicks(); ++i) {
    const double v = xa.Min() + i * step;
    dxf.Line(dxf.ToX(v), dxf.ToY(ya.Min()) - 5, 0, dxf.ToX(v), dxf.ToY(ya.Max()), 0);
    const QString text = label(xa, xa.Min() + i * xa.MainStep());
    // Centres the label under its line: half its estimated width to the left, one text height plus
    // the tick gap below.
    dxf.DText(dxf.ToX(v) - text.size() * cw / 2, dxf.ToY(ya.Min()) - th - 5 - 1, 0, th, 0, text);
    // Sub-grid lines go only between main lines; with the example's sub 0.5 they fall at v + 0.5,
    // v + 1 and v + 1.5.
    if (xa.ShowSubGrid() && i < xa.MainTicks()) {
      for (int j = 1; j <= xa.SubTicks() - 1; ++j) {
        dxf.Line(dxf.ToX(v + j * sub), dxf.ToY(ya.Min()), 0, dxf.ToX(v + j * sub), dxf.ToY(ya.Max()), 0);
      }
    }
  }
  // Y axis.
  steps(ya, step, sub);
  for (int i = 0; i <= ya.MainTicks(); ++i) {
    const double v = ya.Min() + i * step;
    dxf.Line(dxf.ToX(xa.Min()) - 5, dxf.ToY(v), 0, dxf.ToX(xa.Max()), dxf.ToY(v), 0);
    const QString text = label(ya, ya.Min() + i * ya.MainStep());
    // Right-aligns the label left of the tick and centres it vertically on the line.
    dxf.DText(dxf.ToX(xa.Min()) - 5 - text.size() * cw - 1, dxf.ToY(v) - th / 2, 0, th, 0, text);
    if (ya.ShowSubGrid() && i < ya.MainTicks()) {
      for (int j = 1; j <= ya.SubTicks() - 1; ++j) {
        dxf.Line(dxf.ToX(xa.Min()), dxf.ToY(v + j * sub), 0, dxf.ToX(xa.Max()), dxf.ToY(v + j * sub), 0);
      }
    }
  }
  // Titles.
  const double x_mid = xa.Min() + (xa.Max() - xa.Min()) / 2;
  const double y_mid = ya.Min() + (ya.Max() - ya.Min()) / 2;
  double len = static_cast<double>(xa.Title().size());
  dxf.DText(dxf.ToX(x_mid - len * cw), dxf.ToY(ya.Min()) - 5 - 6 * th, 0, 2 * th, 0, xa.Title());
  len = static_cast<double>(ya.Title().size());
  // The y title is drawn turned by 90 degrees, to the left of the labels.
  dxf.DText(dxf.ToX(xa.Min()) - 5 - len * cw - 2 * th - 2, dxf.ToY(y_mid - len * cw), 0, 2 * th, 90, ya.Title());
  len = static_cast<double>(graph_title_.size());
  dxf.DText(dxf.ToX(x_mid - len * cw), dxf.ToY(ya.Max()) + 6 * th, 0, 2 * th, 0, graph_title_);
}

void TXYGraph::DXFCurves(TDXFOut& dxf) {
  for (const auto& curve : curves_) {
    // Disabled curves and curves without points produce no entity at all.
    if (!curve->Enabled || curve->Points.empty()) continue;
    dxf.StartPolyLine(false);
    // Each point is shifted by the curve's offsets before it is mapped into drawing coordinates.
    for (const TCurvePoint& p : curve->Points) dxf.Vertex(dxf.ToX(p.X + curve->XOfs), dxf.ToY(p.Y + curve->YOfs), 0);
    dxf.EndPolyLine();
  }
}

bool TXYGraph::MakeDXF(const QString& file_name, double x_min, double y_min, double x_max, double y_max,
                       double dx_min, double dy_min, double dx_max, double dy_max, double text_height,
                       std::uint8_t decimals) {
  // The whole drawing is built in memory, so the file is only created once the text is complete.
  TDXFOut dxf(x_min, y_min, x_max, y_max, dx_min, dy_min, dx_max, dy_max, text_height, decimals);
  dxf.Header();
  DXFAxis(dxf);
  DXFCurves(dxf);
  dxf.Trailer();
  file_error_.clear();
  const QByteArray text = dxf.Text();
  return SaveAtomically(file_name, file_error_,
                        [&](QSaveFile& file) { return file.write(text) == text.size(); });
}

}  // namespace controls
