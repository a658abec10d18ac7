#pragma once

#include <QDialog>

#include <memory>
#include <vector>

class QPushButton;
class QTabBar;
class QTreeWidget;

namespace controls {
class TLMDPanelFill;
}
namespace device {
class TChanManager;
class TDevManager;
class TDeviceID;
}
namespace map {
class TKorNetwork;
}

namespace app {

// The device error window: one tab per connected primary, secondary and
// ignition module; the selected tab lists its module's error log, read
// afresh each time the tab is selected. Its texts are not translated.
class TFormErrorInformation : public QDialog {
  Q_OBJECT

 public:
  static constexpr int kClientWidth = 631;
  static constexpr int kClientHeight = 242;
  static constexpr int kGradientColors = 200;

  // Only the device manager is used; none of the three is owned.
  TFormErrorInformation(QWidget* owner, map::TKorNetwork* network, device::TChanManager* chan_manager,
                        device::TDevManager* dev_manager);
  ~TFormErrorInformation() override;

  void BuildTabs();
  void ClearTabs();
  void TabControlChange();
  void ShowErrors(const device::TDeviceID& identity);
  void FormResize();
  void ButtonOKClick();

  QTabBar* TabControl() const { return tab_control_; }
  QTreeWidget* ListView() const { return list_view_; }
  // The identity copy the tab holds; null for an index without a tab.
  const device::TDeviceID* TabIdentity(int index) const;
  map::TKorNetwork* Network() const { return network_; }
  device::TChanManager* ChanManager() const { return chan_manager_; }

 protected:
  void showEvent(QShowEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  // Places the tab bar and the list inside the tab control's area.
  void LayoutTabArea();

  map::TKorNetwork* network_;
  device::TChanManager* chan_manager_;
  device::TDevManager* dev_manager_;
  controls::TLMDPanelFill* panel_ = nullptr;
  QWidget* tab_area_ = nullptr;
  QTabBar* tab_control_ = nullptr;
  QTreeWidget* list_view_ = nullptr;
  QPushButton* button_ok_ = nullptr;
  // One identity copy per tab, by tab index; owned by the window.
  std::vector<std::unique_ptr<device::TDeviceID>> tab_ids_;
};

}  // namespace app
