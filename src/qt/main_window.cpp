#include "qt/main_window.h"
#include "qt/progress_label.h"
#include "qt/text_codec.h"
#include "qt/whole_area_button.h"
#include "vendors/vendor_table.h"
#include "workflow/workflow_texts.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>

#include <string_view>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QShortcut>
#include <QWindow>

#include <limits>

namespace vusk::shell {

namespace {

struct Place {
  int left;
  int top;
  int width;
  int height;
};

struct LabelLayout {
  const char* name;
  Place place;
  const char* text;
};

struct VendorBoxLayout {
  int row;  // in the vendor table, which names and captions the box
  Place place;
};

// Created in this order; later siblings lie on top of earlier ones.
constexpr LabelLayout kLabels[] = {
    {"标签1", {3, 13, 64, 26}, "文件路径："},
    {"标签2", {127, 2, 168, 14}, "请选择一个文件"},
    {"标签3", {72, 15, 232, 22}, ""},
    {"标签4", {104, 39, 200, 41}, nullptr},  // the password hint, from the core's texts
    {"标签5", {7, 254, 81, 25}, "结果接收邮箱："},
    {"标签7", {384, 1, 168, 32}, "在下面填写您额外想说的话："},
};

constexpr VendorBoxLayout kVendorBoxes[] = {
    {1, {7, 85, 110, 29}},    {2, {7, 110, 110, 29}},   {10, {7, 136, 110, 29}},  {9, {7, 163, 110, 29}},
    {12, {7, 189, 110, 29}},  {4, {7, 216, 110, 29}},   {8, {135, 85, 110, 29}},  {7, {135, 110, 110, 29}},
    {6, {135, 136, 110, 29}}, {5, {135, 163, 110, 29}}, {13, {135, 189, 110, 29}}, {11, {135, 216, 129, 29}},
    {3, {260, 85, 110, 29}},  {14, {260, 110, 110, 29}}, {15, {260, 136, 110, 29}}, {16, {260, 163, 96, 24}},
};

// The order in which Tab walks the controls (Shift+Tab the other way).
constexpr const char* kTabOrder[] = {
    "单选框1", "单选框2", "按钮1",  "按钮2",  "按钮3",  "选择框2",  "选择框3",  "编辑框1",
    "选择框9", "选择框8", "选择框7", "选择框6", "选择框4", "选择框5",  "选择框11", "选择框10",
    "按钮4",   "选择框12", "选择框13", "选择框14", "选择框15", "选择框16", "编辑框2",  "选择框17",
};

QString text(const char* utf8) { return QString::fromUtf8(utf8); }

template <typename Control>
Control* place(Control* control, const char* name, Place where) {
  control->setObjectName(text(name));
  control->setGeometry(where.left, where.top, where.width, where.height);
  return control;
}

QPushButton* makeButton(QWidget* window, const char* name, Place where, const char* caption) {
  auto* button = place(new QPushButton(text(caption), window), name, where);
  // No default button: Enter presses nothing.
  button->setAutoDefault(false);
  button->setDefault(false);
  return button;
}

void presentAsLabel(QLabel* label) {
  label->setTextFormat(Qt::PlainText);  // a path is never markup
  label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  label->setWordWrap(false);
}

void presentAsPasswordHint(QLabel* label) {
  QFont font = label->font();
  // 微软雅黑 where it is installed, else a CJK face that has its glyphs.
  font.setFamilies({text("微软雅黑"), QStringLiteral("Microsoft YaHei"), QStringLiteral("Noto Sans CJK SC"),
                    QStringLiteral("Noto Sans CJK")});
  font.setBold(true);
  font.setPixelSize(20);
  label->setFont(font);
  QPalette palette = label->palette();
  palette.setColor(QPalette::WindowText, Qt::red);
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

}  // namespace

MainWindow::MainWindow(QWidget* parent) : QWidget(parent, Qt::Window), fileDialog_(*this) {
  // Title bar with system menu, minimise and close, but no maximise.
  setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
  setWindowTitle(text("VUSK_病毒样本及误报文件上报体系"));
  buildControls();
  orderTabStops();
  sampleRadio_->setFocus(Qt::OtherFocusReason);

  // Esc asks to close from every control, the multi-line box included.
  auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
  connect(escape, &QShortcut::activated, this, &QWidget::close);

  fitToFrame();
}

void MainWindow::buildControls() {
  for (const LabelLayout& layout : kLabels) {
    // The status label also shows a send's progress.
    const bool status = std::string_view(layout.name) == "标签2";
    const QString caption = layout.text ? text(layout.text) : fromGb18030(std::string(workflow::texts::kPasswordHint));
    QLabel* label = status ? new ProgressLabel(caption, this) : new QLabel(caption, this);
    place(label, layout.name, layout.place);
    presentAsLabel(label);
    if (status) statusLabel_ = static_cast<ProgressLabel*>(label);
    if (label->objectName() == text("标签3")) pathLabel_ = label;
    if (label->objectName() == text("标签4")) presentAsPasswordHint(label);
  }
  presentAsPathLabel(pathLabel_);
  // The path label and the status label share a pixel row; the path wins.
  pathLabel_->raise();

  auto* browseButton = makeButton(this, "按钮1", {312, 1, 55, 30}, "浏览");
  sampleRadio_ = place(new KindRadioButton(text("样本文件"), this), "单选框1", {8, 40, 95, 20});
  falsePositiveRadio_ = place(new KindRadioButton(text("误报文件"), this), "单选框2", {8, 61, 95, 20});
  sampleRadio_->setChecked(true);
  connect(sampleRadio_, &QRadioButton::toggled, this,
          [this](bool selected) { falsePositiveRadio_->setChecked(!selected); });
  connect(falsePositiveRadio_, &QRadioButton::toggled, this,
          [this](bool selected) { sampleRadio_->setChecked(!selected); });
  for (QRadioButton* radio : {sampleRadio_, falsePositiveRadio_}) radio->installEventFilter(this);
  auto* copyButton = makeButton(this, "按钮3", {310, 52, 55, 30}, "复制");

  for (const VendorBoxLayout& layout : kVendorBoxes) {
    const vendors::VendorRow& vendor = vendors::vendorTable()[static_cast<std::size_t>(layout.row - 1)];
    const std::string name(vendor.checkBoxName);
    auto* box = place(new WholeAreaButton<QCheckBox>(fromGb18030(std::string(vendor.caption)), this), name.c_str(),
                      layout.place);
    vendorBoxes_[static_cast<std::size_t>(layout.row - 1)] = box;
    // clicked comes after the box has toggled itself, and only from the user.
    connect(box, &QCheckBox::clicked, this, [this, row = layout.row] { emit vendorClicked(row); });
  }

  auto* selectAllButton = makeButton(this, "按钮4", {268, 211, 100, 32}, "全选");
  replyAddressEdit_ = place(new QLineEdit(this), "编辑框1", {92, 256, 168, 24});
  replyAddressEdit_->setMaxLength(std::numeric_limits<int>::max());
  auto* sendButton = makeButton(this, "按钮2", {266, 254, 102, 50}, "发送该文件");

  connectionIndicator_ = place(new WholeAreaButton<QCheckBox>(this), "选择框1", {10, 289, 168, 16});
  connectionIndicator_->setEnabled(false);
  connectionIndicator_->setFocusPolicy(Qt::NoFocus);

  extraMessageEdit_ = place(new QPlainTextEdit(this), "编辑框2", {380, 44, 220, 260});
  extraMessageEdit_->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  extraMessageEdit_->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  extraMessageEdit_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  extraMessageEdit_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  extraMessageEdit_->setTabChangesFocus(true);

  connect(browseButton, &QPushButton::clicked, this, &MainWindow::browseClicked);
  connect(copyButton, &QPushButton::clicked, this, &MainWindow::copyClicked);
  connect(selectAllButton, &QPushButton::clicked, this, &MainWindow::selectAllClicked);
  connect(sendButton, &QPushButton::clicked, this, &MainWindow::sendClicked);
}

void MainWindow::orderTabStops() {
  QWidget* previous = nullptr;
  for (const char* name : kTabOrder) {
    auto* control = findChild<QWidget*>(text(name), Qt::FindDirectChildrenOnly);
    Q_ASSERT(control);
    if (previous) QWidget::setTabOrder(previous, control);
    previous = control;
  }
}

QCheckBox& MainWindow::vendorBox(int row) const {
  Q_ASSERT(row >= 1 && row <= kVendorCount);
  return *vendorBoxes_[static_cast<std::size_t>(row - 1)];
}

void MainWindow::fitToFrame() {
  const QMargins frame = windowHandle() ? windowHandle()->frameMargins() : QMargins();
  if (fittedFrame_ == frame) return;
  fittedFrame_ = frame;
  setFixedSize(kOuterWidth - frame.left() - frame.right(), kOuterHeight - frame.top() - frame.bottom());
  // A window's position is that of its frame.
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    const QRect area = screen->geometry();
    move(area.left() + (area.width() - kOuterWidth) / 2, area.top() + (area.height() - kOuterHeight) / 2);
  }
}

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
