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

  // Asked on every request to close; false keeps the window open.
  void setCloseQuery(std::function<bool()> query) { closeQuery_ = std::move(query); }

 signals:
  // After the user's click has toggled the box.
  void vendorClicked(int row);
  void selectAllClicked();
  void browseClicked();
  void sendClicked();
  void copyClicked();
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
  // Sizes the client area so that the outer size, with the frame the
  // platform reports, is the described one, and centres it on the primary
  // screen.
  void fitToFrame();

  std::array<QCheckBox*, kVendorCount> vendorBoxes_{};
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
