#include "qt/main_window.h"
#include "qt/progress_label.h"
#include "qt/text_codec.h"
#include "qt/whole_area_button.h"
#include "qt/window_frame.h"
#include "window/setup_dialog.h"
#include "window/window_description.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QShortcut>

#include <limits>
#include <string>
#include <string_view>
#include <vector>

namespace vusk::shell {

namespace {

QString text(std::string_view gbk) { return fromGb18030(std::string(gbk)); }

void presentAsLabel(QLabel* label) {
  label->setTextFormat(Qt::PlainText);  // a path is never markup
  label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  label->setWordWrap(false);
}

void presentAsPasswordHint(QLabel* label) {
  const window::HintFont& hint = window::passwordHintFont();
  QFont font = label->font();
  // The described face where it is installed, else a CJK face that has its glyphs.
  font.setFamilies({text(hint.face), QStringLiteral("Microsoft YaHei"), QStringLiteral("Noto Sans CJK SC"),
                    QStringLiteral("Noto Sans CJK")});
  font.setBold(hint.bold);
  font.setPixelSize(hint.pixelHeight);
  label->setFont(font);
  QPalette palette = label->palette();
  palette.setColor(QPalette::WindowText, QColor(hint.red, hint.green, hint.blue));
  label->setPalette(palette);
}

void presentAsPathLabel(QLabel* label) {
  label->setFrameStyle(QFrame::Box | QFrame::Plain);
  label->setLineWidth(1);
  QPalette palette = label->palette();
  palette.setColor(QPalette::WindowText, Qt::black);
  label->setPalette(palette);
}

// One of the two kind buttons. Qt's exclusive radio buttons leave only the
// selected one in the Tab chain; both of these are Tab stops, so the window
// keeps the pair exclusive itself. A click on the selected one keeps it.
class KindRadioButton : public WholeAreaButton<QRadioButton> {
 public:
  KindRadioButton(const QString& caption, QWidget* parent) : WholeAreaButton<QRadioButton>(caption, parent) {
    setAutoExclusive(false);
  }

 protected:
  void nextCheckState() override { setChecked(true); }
};

bool isArrowKey(int key) {
  return key == Qt::Key_Left || key == Qt::Key_Right || key == Qt::Key_Up || key == Qt::Key_Down;
}

// The keys that ask for the focused control's context menu.
bool asksForContextMenu(const QKeyEvent& key) {
  return key.key() == Qt::Key_Menu || (key.key() == Qt::Key_F10 && key.modifiers() == Qt::ShiftModifier);
}

}  // namespace

MainWindow::MainWindow(QWidget* parent) : QWidget(parent, Qt::Window), fileDialog_(*this) {
  // Title bar with system menu, minimise and close, but no maximise.
  setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
  setWindowTitle(text(window::windowTitle()));
  buildControls();
  orderTabStops();
  sampleRadio_->setFocus(Qt::OtherFocusReason);

  vendorMenu_ = new QMenu(this);
  const QAction* openPortal = vendorMenu_->addAction(text(window::openVendorPortalCaption()));
  connect(openPortal, &QAction::triggered, this, [this] { emit vendorPortalRequested(vendorMenuRow_); });

  // The account set-up on demand: the indicator's context menu, and a
  // shortcut for the keyboard (the indicator never takes the focus).
  indicatorMenu_ = new QMenu(this);
  const QAction* openSetup = indicatorMenu_->addAction(text(window::setupMenuCaption()));
  connect(openSetup, &QAction::triggered, this, &MainWindow::setupRequested);
  auto* setupShortcut = new QShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S), this);
  connect(setupShortcut, &QShortcut::activated, this, &MainWindow::setupRequested);

  // Esc asks to close from every control, the multi-line box included.
  auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
  connect(escape, &QShortcut::activated, this, &QWidget::close);

  fitToFrame();
}

void MainWindow::buildControls() {
  std::vector<QWidget*> onTop;
  for (const window::Control& described : window::controls()) {
    QWidget* control = makeControl(described);
    control->setObjectName(QString::fromUtf8(described.name.data(), static_cast<qsizetype>(described.name.size())));
    control->setGeometry(described.place.left, described.place.top, described.place.width, described.place.height);
    if (described.liesOnTop) onTop.push_back(control);
  }
  // Where two controls meet, the one the description puts on top wins.
  for (QWidget* control : onTop) control->raise();

  sampleRadio_->setChecked(true);
  connect(sampleRadio_, &QRadioButton::toggled, this,
          [this](bool selected) { falsePositiveRadio_->setChecked(!selected); });
  connect(falsePositiveRadio_, &QRadioButton::toggled, this,
          [this](bool selected) { sampleRadio_->setChecked(!selected); });
  for (QRadioButton* radio : {sampleRadio_, falsePositiveRadio_}) {
    // Connected after the pair's exclusivity, so that by the time this
    // runs the other one is deselected; only the newly selected one
    // reports, so one change is reported once, by mouse or keyboard alike.
    connect(radio, &QRadioButton::toggled, this, [this](bool selected) {
      if (selected) emit kindChanged();
    });
    radio->installEventFilter(this);
  }
  for (QCheckBox* box : vendorBoxes_) box->installEventFilter(this);
}

QWidget* MainWindow::makeControl(const window::Control& described) {
  using window::ControlKind;
  using window::ControlRole;
  const QString caption = text(described.caption);
  switch (described.kind) {
    case ControlKind::label: {
      // The status label also shows a send's progress.
      QLabel* label = described.role == ControlRole::statusLabel ? new ProgressLabel(caption, this)
                                                                 : new QLabel(caption, this);
      presentAsLabel(label);
      if (described.role == ControlRole::statusLabel) statusLabel_ = static_cast<ProgressLabel*>(label);
      if (described.role == ControlRole::pathLabel) presentAsPathLabel(pathLabel_ = label);
      if (described.role == ControlRole::passwordHint) presentAsPasswordHint(label);
      return label;
    }
    case ControlKind::button: {
      auto* button = new QPushButton(caption, this);
      // No default button: Enter presses nothing.
      button->setAutoDefault(false);
      button->setDefault(false);
      connect(button, &QPushButton::clicked, this, clickSignalOf(described.role));
      return button;
    }
    case ControlKind::radioButton: {
      auto* radio = new KindRadioButton(caption, this);
      (described.role == ControlRole::sampleRadio ? sampleRadio_ : falsePositiveRadio_) = radio;
      return radio;
    }
    case ControlKind::checkBox: {
      auto* box = new WholeAreaButton<QCheckBox>(caption, this);
      if (described.role == ControlRole::connectionIndicator) {
        box->setEnabled(false);
        box->setFocusPolicy(Qt::NoFocus);
        connectionIndicator_ = box;
        // Disabled, it would swallow the right click: its menu is filtered.
        box->installEventFilter(this);
        return box;
      }
      vendorBoxes_[static_cast<std::size_t>(described.vendorRow - 1)] = box;
      // clicked comes after the box has toggled itself, and only from the user.
      connect(box, &QCheckBox::clicked, this, [this, row = described.vendorRow] { emit vendorClicked(row); });
      return box;
    }
    case ControlKind::lineEdit:
      replyAddressEdit_ = new QLineEdit(this);
      replyAddressEdit_->setMaxLength(std::numeric_limits<int>::max());
      return replyAddressEdit_;
    case ControlKind::multiLineEdit:
      extraMessageEdit_ = new QPlainTextEdit(this);
      extraMessageEdit_->setLineWrapMode(QPlainTextEdit::WidgetWidth);
      extraMessageEdit_->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
      extraMessageEdit_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
      extraMessageEdit_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
      extraMessageEdit_->setTabChangesFocus(true);
      return extraMessageEdit_;
    // The set-up dialog's kinds: the main window has none of them.
    case ControlKind::passwordEdit:
    case ControlKind::comboBox:
    case ControlKind::noteLabel:
      break;
  }
  return new QWidget(this);
}

void (MainWindow::*MainWindow::clickSignalOf(window::ControlRole role))() {
  switch (role) {
    case window::ControlRole::browseButton: return &MainWindow::browseClicked;
    case window::ControlRole::sendButton: return &MainWindow::sendClicked;
    case window::ControlRole::copyButton: return &MainWindow::copyClicked;
    default: return &MainWindow::selectAllClicked;
  }
}

void MainWindow::orderTabStops() {
  QWidget* previous = nullptr;
  for (const window::Control* step : window::tabOrder()) {
    auto* control = findChild<QWidget*>(QString::fromUtf8(step->name.data(), static_cast<qsizetype>(step->name.size())),
                                        Qt::FindDirectChildrenOnly);
    Q_ASSERT(control);
    if (previous) QWidget::setTabOrder(previous, control);
    previous = control;
  }
}

QCheckBox& MainWindow::vendorBox(int row) const {
  Q_ASSERT(row >= 1 && row <= kVendorCount);
  return *vendorBoxes_[static_cast<std::size_t>(row - 1)];
}

int MainWindow::vendorRowOf(const QWidget* widget) const {
  for (int row = 1; row <= kVendorCount; ++row)
    if (widget && widget == vendorBoxes_[static_cast<std::size_t>(row - 1)]) return row;
  return 0;
}

void MainWindow::setVendorPortalOffered(int row, bool offered) {
  Q_ASSERT(row >= 1 && row <= kVendorCount);
  vendorPortalOffered_[static_cast<std::size_t>(row - 1)] = offered;
}

bool MainWindow::isVendorPortalOffered(int row) const {
  return row >= 1 && row <= kVendorCount && vendorPortalOffered_[static_cast<std::size_t>(row - 1)];
}

QMenu* MainWindow::shownVendorMenu() const { return vendorMenu_->isVisible() ? vendorMenu_ : nullptr; }

QMenu* MainWindow::shownIndicatorMenu() const { return indicatorMenu_->isVisible() ? indicatorMenu_ : nullptr; }

void MainWindow::showVendorMenu(int row, const QPoint& globalPlace) {
  // A box without a web form has nothing to offer: no menu at all.
  if (!isVendorPortalOffered(row)) return;
  vendorMenuRow_ = row;
  vendorMenu_->popup(globalPlace);
}

void MainWindow::fitToFrame() { fitToOuterSize(*this, window::kOuterSize, fittedFrame_); }

bool MainWindow::event(QEvent* event) {
  const bool handled = QWidget::event(event);
  // A window manager reports its frame only once the window is mapped and
  // reparented, which shows as a move.
  if (event->type() == QEvent::Show || event->type() == QEvent::Move) fitToFrame();
  return handled;
}

void MainWindow::closeEvent(QCloseEvent* event) {
  if (closeQuery_ && !closeQuery_()) {
    event->ignore();
    return;
  }
  event->accept();
  emit closed();
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
  // A vendor box's context menu. Filtered here, before the box sees it: a
  // disabled widget swallows the right click and Qt passes it to no parent.
  if (const int row = vendorRowOf(qobject_cast<const QWidget*>(watched))) {
    const auto* box = static_cast<const QWidget*>(watched);
    if (event->type() == QEvent::ContextMenu) {
      const auto* request = static_cast<const QContextMenuEvent*>(event);
      // The keyboard's request is taken as the key press below, which every
      // platform delivers; some also send this event for it, which must not
      // open the menu a second time.
      if (request->reason() != QContextMenuEvent::Keyboard) showVendorMenu(row, request->globalPos());
      return true;
    }
    if (event->type() == QEvent::KeyPress && asksForContextMenu(*static_cast<QKeyEvent*>(event))) {
      showVendorMenu(row, box->mapToGlobal(QPoint(0, box->height())));
      return true;
    }
  }
  if (watched == connectionIndicator_ && event->type() == QEvent::ContextMenu) {
    indicatorMenu_->popup(static_cast<const QContextMenuEvent*>(event)->globalPos());
    return true;
  }
  // Every arrow key on one of the two radio buttons selects and focuses the
  // other: Qt would move only by geometry and never wrap.
  if (event->type() == QEvent::KeyPress && isArrowKey(static_cast<QKeyEvent*>(event)->key())) {
    QRadioButton* other = nullptr;
    if (watched == sampleRadio_) other = falsePositiveRadio_;
    if (watched == falsePositiveRadio_) other = sampleRadio_;
    if (other) {
      other->setChecked(true);
      other->setFocus(Qt::TabFocusReason);
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

}  // namespace vusk::shell
