#pragma once

#include "qt/progress_label.h"

#include <QMargins>
#include <QWidget>

#include <array>
#include <functional>
#include <optional>

#include "qt/archive_file_dialog.h"
#include "vendors/vendor_directory.h"
#include "window/window_description.h"

class QCheckBox;
class QLabel;
class QMenu;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;

namespace vusk::shell {

// The program's one window and its controls, built from the core's
// description of it (window/window_description.h): each control named as
// the layout names it (标签1, 按钮2, 选择框3, ...), at its place, with its
// caption.
//
// It knows nothing of what the buttons do: it reports clicks as signals and
// asks the close query installed with setCloseQuery before it closes.
class MainWindow : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kVendorCount = vendors::kVendorCount;

  explicit MainWindow(QWidget* parent = nullptr);

  // The vendor box of vendor table row 1..16 (选择框2 .. 选择框17).
  QCheckBox& vendorBox(int row) const;
  QRadioButton& sampleRadio() const { return *sampleRadio_; }
  QRadioButton& falsePositiveRadio() const { return *falsePositiveRadio_; }
  ProgressLabel& statusLabel() const { return *statusLabel_; }
  QLabel& pathLabel() const { return *pathLabel_; }
  QLineEdit& replyAddressEdit() const { return *replyAddressEdit_; }
  QPlainTextEdit& extraMessageEdit() const { return *extraMessageEdit_; }
  QCheckBox& connectionIndicator() const { return *connectionIndicator_; }
  ArchiveFileDialog& fileDialog() { return fileDialog_; }

  // Whether box `row`'s context menu offers the vendor's web form; a box
  // that offers none has no menu. Disabled boxes keep theirs.
  void setVendorPortalOffered(int row, bool offered);
  bool isVendorPortalOffered(int row) const;
  // The vendor box's context menu, while it is shown; else null.
  QMenu* shownVendorMenu() const;
  // The connection indicator's context menu (the account set-up), while it
  // is shown; else null.
  QMenu* shownIndicatorMenu() const;

  // Asked on every request to close; false keeps the window open.
  void setCloseQuery(std::function<bool()> query) { closeQuery_ = std::move(query); }

 signals:
  // After the user's click has toggled the box.
  void vendorClicked(int row);
  void selectAllClicked();
  // The user chose the other kind (单选框1 or 单选框2); the new one is
  // selected, the old one no longer.
  void kindChanged();
  // The user picked the web form item of box `row`'s context menu.
  void vendorPortalRequested(int row);
  void browseClicked();
  void sendClicked();
  void copyClicked();
  // The user asked for the account set-up: the connection indicator's
  // context menu, or Ctrl+Shift+S.
  void setupRequested();
  // The close query agreed and the window is closing.
  void closed();

 protected:
  bool event(QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void buildControls();
  // The Qt widget for a described control, its caption set and its signals
  // connected; the pointers to the controls the window hands out set.
  QWidget* makeControl(const window::Control& described);
  // The signal a push button's click raises.
  static void (MainWindow::*clickSignalOf(window::ControlRole role))();
  void orderTabStops();
  // The vendor table row of `widget` when it is a vendor box, else 0.
  int vendorRowOf(const QWidget* widget) const;
  // Shows box `row`'s context menu at `globalPlace`, if the box offers one.
  void showVendorMenu(int row, const QPoint& globalPlace);
  // Sizes the client area so that the outer size, with the frame the
  // platform reports, is the described one, and centres it on the primary
  // screen.
  void fitToFrame();

  std::array<QCheckBox*, kVendorCount> vendorBoxes_{};
  std::array<bool, kVendorCount> vendorPortalOffered_{};
  QMenu* vendorMenu_ = nullptr;  // a child of the window
  int vendorMenuRow_ = 0;        // the row the menu was shown for
  QMenu* indicatorMenu_ = nullptr;  // a child of the window
  QRadioButton* sampleRadio_ = nullptr;
  QRadioButton* falsePositiveRadio_ = nullptr;
  ProgressLabel* statusLabel_ = nullptr;
  QLabel* pathLabel_ = nullptr;
  QLineEdit* replyAddressEdit_ = nullptr;
  QPlainTextEdit* extraMessageEdit_ = nullptr;
  QCheckBox* connectionIndicator_ = nullptr;
  ArchiveFileDialog fileDialog_;
  std::function<bool()> closeQuery_;
  std::optional<QMargins> fittedFrame_;
};

}  // namespace vusk::shell
