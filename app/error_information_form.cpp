/*
 * Builds and runs the device error window. The constructor lays out a gradient panel, a tab area
 * holding a tab bar above a four-column list, and an OK button, centres the window on its owner,
 * then calls BuildTabs. BuildTabs reads the device manager's module identities and stores a copy
 * of each primary, secondary or ignition identity in tab_ids_, one per tab and in tab order, then
 * selects the first tab. TabControlChange clears the list and refills it through ShowErrors, which
 * reads that module's error codes again on every call. The tab bar and tab_ids_ must always have
 * the same length, so ClearTabs empties both together.
 */
#include "app/error_information_form.h"

#include <QHeaderView>
#include <QPainter>
#include <QPushButton>
#include <QSignalBlocker>
#include <QStyledItemDelegate>
#include <QTabBar>
#include <QTreeWidget>

#include "app/services/handler_guard.h"
#include "controls/lmd_panel_fill.h"
#include "device/discovery/device_id.h"
#include "device/discovery/device_manager.h"
#include "device/discovery/kor5_error_code_manager.h"
#include "platform/number_text.h"

namespace app {
namespace {

// The tab area's offset inside the panel; FormResize keeps this position and changes only the
// area's size.
constexpr int kTabLeft = 8;
constexpr int kTabTop = 8;

QFont BoldFont() {
  QFont font(QStringLiteral("Microsoft Sans Serif"), 8);
  font.setBold(true);
  return font;
}

// The report list's grid lines: each cell framed on its right and bottom.
class GridLineDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;

  // The item is painted normally first, then a light grey line is drawn down its right edge and
  // along its bottom. Neighbouring cells therefore share one line. The painter is saved and
  // restored, so the next cell starts with the style's own pen.
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    QStyledItemDelegate::paint(painter, option, index);
    painter->save();
    painter->setPen(QColor(0xC0, 0xC0, 0xC0));
    painter->drawLine(option.rect.topRight(), option.rect.bottomRight());
    painter->drawLine(option.rect.bottomLeft(), option.rect.bottomRight());
    painter->restore();
  }
};

// Any other kind gets an empty caption, and BuildTabs takes that as the sign to give the module no
// tab.
QString TabCaption(device::TDeviceKind kind) {
  switch (kind) {
    case device::TDeviceKind::kPrimaryFuel:
      return QStringLiteral("Primary Module");
    case device::TDeviceKind::kSecondaryFuel:
      return QStringLiteral("Secondary Module");
    case device::TDeviceKind::kIgnition:
      return QStringLiteral("Ignition Module");
    default:
      return {};
  }
}

}  // namespace

TFormErrorInformation::TFormErrorInformation(QWidget* owner, map::TKorNetwork* network,
                                             device::TChanManager* chan_manager, device::TDevManager* dev_manager)
    : QDialog(owner, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint),
      network_(network),
      chan_manager_(chan_manager),
      dev_manager_(dev_manager) {
  setObjectName(QStringLiteral("FormErrorInformation"));
  setFixedSize(kClientWidth, kClientHeight);
  setWindowTitle(QStringLiteral("Device Error Information"));

  panel_ = new controls::TLMDPanelFill(this);
  panel_->setObjectName(QStringLiteral("LMDBackPanel1"));
  panel_->setGeometry(0, 0, kClientWidth, kClientHeight);
  controls::TLMDFillObject* fill = panel_->FillObject();
  fill->SetStyle(controls::TLMDFillObject::sfGradient);
  fill->SetColor(platform::clBlack);
  fill->SetEndColor(platform::clRed);
  fill->SetColors(kGradientColors);

  // The tab control: the tabs over the report list, which fills the rest of
  // the control's area.
  tab_area_ = new QWidget(panel_);
  tab_area_->setObjectName(QStringLiteral("TabControlArea"));
  tab_area_->setGeometry(kTabLeft, kTabTop, 521, 225);
  tab_control_ = new QTabBar(tab_area_);
  tab_control_->setObjectName(QStringLiteral("TabControl"));
  tab_control_->setFont(BoldFont());
  tab_control_->setExpanding(false);
  tab_control_->setDrawBase(true);
  // Every tab change refills the list, through RunGuarded. BuildTabs and ClearTabs block this
  // signal while they change the tabs, then call TabControlChange once themselves.
  connect(tab_control_, &QTabBar::currentChanged, this, [this](int) { RunGuarded([this] { TabControlChange(); }); });

  list_view_ = new QTreeWidget(tab_area_);
  list_view_->setObjectName(QStringLiteral("ListView"));
  list_view_->setFont(BoldFont());
  list_view_->setRootIsDecorated(false);
  list_view_->setItemsExpandable(false);
  list_view_->setUniformRowHeights(true);
  list_view_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  list_view_->setSelectionBehavior(QAbstractItemView::SelectRows);
  list_view_->setItemDelegate(new GridLineDelegate(list_view_));
  QPalette white = list_view_->palette();
  white.setColor(QPalette::Base, Qt::white);
  list_view_->setPalette(white);
  list_view_->setColumnCount(4);
  list_view_->setHeaderLabels(
      {QStringLiteral("Error Code"), QStringLiteral("Description"), QStringLiteral("Time"), QStringLiteral("Severity")});
  QHeaderView* header = list_view_->header();
  header->setStretchLastSection(false);
  header->setSectionsMovable(false);
  // One width per header label, in the same order as the labels.
  const int widths[] = {75, 275, 75, 75};
  for (int column = 0; column < 4; ++column) list_view_->setColumnWidth(column, widths[column]);
  list_view_->headerItem()->setTextAlignment(2, Qt::AlignCenter);
  list_view_->headerItem()->setTextAlignment(3, Qt::AlignCenter);

  button_ok_ = new QPushButton(QStringLiteral("OK"), panel_);
  button_ok_->setObjectName(QStringLiteral("ButtonOK"));
  button_ok_->setGeometry(540, 208, 83, 25);
  QFont bold = button_ok_->font();
  bold.setBold(true);
  button_ok_->setFont(bold);
  connect(button_ok_, &QPushButton::clicked, this, [this] { RunGuarded([this] { ButtonOKClick(); }); });

  // This runs before any tab exists, so the bar is hidden and the list starts at the top of the
  // area.
  LayoutTabArea();

  // Centres the window over the owner's frame. For a frame 800 wide at x 100, the left edge is 100
  // + (800 − 631) / 2 = 184, using integer division.
  if (owner != nullptr) {
    const QRect frame = owner->frameGeometry();
    move(frame.left() + (frame.width() - kClientWidth) / 2, frame.top() + (frame.height() - kClientHeight) / 2);
  }

  // BuildTabs comes last because it lays out and fills widgets that must already exist.
  BuildTabs();
}

// The destructor body runs before QWidget deletes the child widgets, so the tab bar still exists
// while ClearTabs empties it.
TFormErrorInformation::~TFormErrorInformation() { ClearTabs(); }

const device::TDeviceID* TFormErrorInformation::TabIdentity(int index) const {
  // An index of -1, which QTabBar reports when there are no tabs, fails the first test.
  if (index < 0 || index >= static_cast<int>(tab_ids_.size())) return nullptr;
  return tab_ids_[static_cast<std::size_t>(index)].get();
}

void TFormErrorInformation::ClearTabs() {
  // The signal is blocked so that removing each tab does not fire currentChanged and read a
  // module's error log once per removal.
  const QSignalBlocker block(tab_control_);
  while (tab_control_->count() > 0) tab_control_->removeTab(tab_control_->count() - 1);
  // The identities are cleared right after the tabs, so both end up empty together. The layout
  // then hides the empty bar.
  tab_ids_.clear();
  LayoutTabArea();
}

void TFormErrorInformation::BuildTabs() {
  ClearTabs();
  if (dev_manager_ != nullptr) {
    device::TDeviceIDList& list = dev_manager_->ModuleIDs();
    // The list's guard stays in scope for the whole loop, so the count and the entries are read
    // under the same guard.
    const auto guard = list.Guard();
    const QSignalBlocker block(tab_control_);
    for (std::int32_t i = 0; i < list.Count(); ++i) {
      const device::TDeviceID* identity = list.Get(i);
      // Null entries and kinds without a caption are skipped before either container grows. This
      // keeps tab_ids_[n] matched to tab n.
      if (identity == nullptr) continue;
      const QString caption = TabCaption(identity->Kind());
      if (caption.isEmpty()) continue;
      // A copy, so the tab keeps its identity after the guard is released.
      tab_ids_.push_back(device::TDeviceID::CreateCopy(*identity));
      tab_control_->addTab(caption);
    }
  }
  LayoutTabArea();
  if (tab_control_->count() > 0) {
    const QSignalBlocker block(tab_control_);
    // The index is set with signals blocked, then TabControlChange is called directly. The list is
    // filled exactly once, even when index 0 was already current after the first addTab.
    tab_control_->setCurrentIndex(0);
  }
  // This also runs when there are no tabs, and then it only clears the list.
  TabControlChange();
}

void TFormErrorInformation::TabControlChange() {
  // Cleared first, so a tab whose read fails shows an empty list instead of the previous tab's
  // errors.
  list_view_->clear();
  const int index = tab_control_->currentIndex();
  if (index < 0 || index >= tab_control_->count()) return;
  if (const device::TDeviceID* identity = TabIdentity(index)) ShowErrors(*identity);
}

void TFormErrorInformation::ShowErrors(const device::TDeviceID& identity) {
  // A new error code manager on each call, so each selection reads the module's log again.
  device::TKor5ErrorCodeManager errors(dev_manager_, &identity);
  // A non-zero result from Refresh leaves the list empty, with no message shown.
  if (errors.Refresh() != 0) return;
  const device::TKor5ErrorCodeList& list = errors.ErrorList();
  const auto guard = list.Guard();
  for (std::int32_t i = 0; i < list.Count(); ++i) {
    const device::TKor5ErrorCode* code = list.Get(i);
    if (code == nullptr) continue;
    auto* item = new QTreeWidgetItem(list_view_);
    item->setText(0, QString::number(code->GetCode()));
    item->setText(1, QString::fromLatin1(code->GetMessage()));
    // The time is multiplied by 0.001 and shown with three decimals, so 12345 becomes 12.345.
    item->setText(2, QString::fromLatin1(platform::FormatFloat("0.000", code->GetTime() * 0.001)));
    item->setText(3, QString::fromLatin1(code->GetSeverity()));
    item->setTextAlignment(2, Qt::AlignCenter);
    item->setTextAlignment(3, Qt::AlignCenter);
  }
}

void TFormErrorInformation::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // The layout is redone when the window is shown, once its final size is known.
  RunGuarded([this] { FormResize(); });
}

void TFormErrorInformation::resizeEvent(QResizeEvent* event) {
  QDialog::resizeEvent(event);
  // The panel follows the client rect, so the gradient covers the whole window.
  if (panel_ != nullptr) panel_->setGeometry(rect());
  RunGuarded([this] { FormResize(); });
}

void TFormErrorInformation::FormResize() {
  const int w = width();
  const int h = height();
  // The area keeps its 8, 8 offset while its size follows the window. At 631 by 242 the area is
  // 521 by 227, which replaces the 225 height set in the constructor.
  tab_area_->setGeometry(tab_area_->x(), tab_area_->y(), w - 110, h - 15);
  // At 631 by 242 the button moves to 536, 202.
  button_ok_->move(w - 95, h - 40);
  LayoutTabArea();
}

void TFormErrorInformation::LayoutTabArea() {
  // The bar takes its hinted height only when it has tabs. With no tabs the list fills the whole
  // area.
  const int bar = tab_control_->count() > 0 ? tab_control_->sizeHint().height() : 0;
  tab_control_->setVisible(bar > 0);
  tab_control_->setGeometry(0, 0, tab_area_->width(), bar);
  list_view_->setGeometry(0, bar, tab_area_->width(), tab_area_->height() - bar);
}

void TFormErrorInformation::ButtonOKClick() { accept(); }

}  // namespace app
