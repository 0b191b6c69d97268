// The window as the user meets it: controls, keyboard, clicks and the file
// dialog, on the real Qt widgets.
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QFontInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWindow>
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "gui_test_support.h"
#include "qt/main_window.h"

namespace vusk::shell {
namespace {

using testing::control;
using testing::nameOf;

QString utf8(const char* text) { return QString::fromUtf8(text); }

class MainWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
  }

  QWidget* focused() const { return QApplication::focusWidget(); }

  // Presses `key` on whatever has the focus, as the user would.
  void press(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QTest::keyClick(focused(), static_cast<Qt::Key>(key), modifiers);
  }

  // The controls the focus visits, the first one included, in `steps`
  // presses of `key`.
  std::vector<QString> walk(int key, Qt::KeyboardModifiers modifiers, std::size_t steps) {
    std::vector<QString> visited{nameOf(focused())};
    for (std::size_t i = 0; i < steps; ++i) {
      press(key, modifiers);
      visited.push_back(nameOf(focused()));
    }
    return visited;
  }

  MainWindow window;
};

struct ExpectedControl {
  const char* name;
  const char* className;
  QRect place;
  const char* text;
  bool checked = false;
};

// Every control the user sees, as the window first shows it.
const ExpectedControl kControls[] = {
    {"标签1", "QLabel", {3, 13, 64, 26}, "文件路径："},
    {"标签3", "QLabel", {72, 15, 232, 22}, ""},
    {"标签2", "QLabel", {127, 2, 168, 14}, "请选择一个文件"},
    {"按钮1", "QPushButton", {312, 1, 55, 30}, "浏览"},
    {"单选框1", "QRadioButton", {8, 40, 95, 20}, "样本文件", true},
    {"单选框2", "QRadioButton", {8, 61, 95, 20}, "误报文件"},
    {"标签4", "QLabel", {104, 39, 200, 41}, "加密请用密码：qelmo"},
    {"按钮3", "QPushButton", {310, 52, 55, 30}, "复制"},
    {"选择框2", "QCheckBox", {7, 85, 110, 29}, "趋势科技"},
    {"选择框3", "QCheckBox", {7, 110, 110, 29}, "江民科技(KV)"},
    {"选择框11", "QCheckBox", {7, 136, 110, 29}, "东方微点(MP)"},
    {"选择框10", "QCheckBox", {7, 163, 110, 29}, "费尔托斯特"},
    {"选择框13", "QCheckBox", {7, 189, 110, 29}, "奇虎(360)"},
    {"选择框5", "QCheckBox", {7, 216, 110, 29}, "eset(nod32)"},
    {"选择框9", "QCheckBox", {135, 85, 110, 29}, "F-Secure"},
    {"选择框8", "QCheckBox", {135, 110, 110, 29}, "微软(MSE)"},
    {"选择框7", "QCheckBox", {135, 136, 110, 29}, "Avast!"},
    {"选择框6", "QCheckBox", {135, 163, 110, 29}, "诺顿(NIS)"},
    {"选择框14", "QCheckBox", {135, 189, 110, 29}, "大蜘蛛(dr.web)"},
    {"选择框12", "QCheckBox", {135, 216, 129, 29}, "比特梵德"},
    {"选择框4", "QCheckBox", {260, 85, 110, 29}, "迈克菲(McAfee)"},
    {"选择框15", "QCheckBox", {260, 110, 110, 29}, "卡巴斯基"},
    {"选择框16", "QCheckBox", {260, 136, 110, 29}, "小红伞(avira)"},
    {"选择框17", "QCheckBox", {260, 163, 96, 24}, "AVG"},
    {"按钮4", "QPushButton", {268, 211, 100, 32}, "全选"},
    {"标签5", "QLabel", {7, 254, 81, 25}, "结果接收邮箱："},
    {"编辑框1", "QLineEdit", {92, 256, 168, 24}, ""},
    {"按钮2", "QPushButton", {266, 254, 102, 50}, "发送该文件"},
    {"选择框1", "QCheckBox", {10, 289, 168, 16}, ""},
    {"标签7", "QLabel", {384, 1, 168, 32}, "在下面填写您额外想说的话："},
    {"编辑框2", "QPlainTextEdit", {380, 44, 220, 260}, ""},
};

QString shownText(const QWidget* widget) {
  if (auto* label = qobject_cast<const QLabel*>(widget)) return label->text();
  if (auto* button = qobject_cast<const QAbstractButton*>(widget)) return button->text();
  if (auto* line = qobject_cast<const QLineEdit*>(widget)) return line->text();
  if (auto* text = qobject_cast<const QPlainTextEdit*>(widget)) return text->toPlainText();
  return QStringLiteral("(no text)");
}

TEST_F(MainWindowTest, ShowsEveryControlInPlaceWithItsTextAndState) {
  int namedControls = 0;
  for (const QObject* child : window.children())
    if (child->isWidgetType() && !child->objectName().isEmpty() && !qobject_cast<const QFileDialog*>(child))
      ++namedControls;
  EXPECT_EQ(namedControls, static_cast<int>(std::size(kControls)));
  EXPECT_NE(control<QFileDialog>(window, "通用对话框1"), nullptr);

  for (const ExpectedControl& expected : kControls) {
    SCOPED_TRACE(expected.name);
    const QWidget* widget = control(window, expected.name);
    ASSERT_NE(widget, nullptr);
    EXPECT_TRUE(widget->inherits(expected.className)) << widget->metaObject()->className();
    EXPECT_EQ(widget->geometry(), expected.place);
    EXPECT_EQ(shownText(widget), utf8(expected.text));
    EXPECT_TRUE(widget->isVisible());
    if (auto* button = qobject_cast<const QAbstractButton*>(widget)) {
      EXPECT_EQ(button->isChecked(), expected.checked);
      EXPECT_EQ(button->isEnabled(), button != control(window, "选择框1"));
    }
    if (auto* label = qobject_cast<const QLabel*>(widget)) {
      EXPECT_EQ(label->alignment(), Qt::AlignLeft | Qt::AlignVCenter);
      EXPECT_FALSE(label->wordWrap());
      EXPECT_EQ(label->textFormat(), Qt::PlainText);
      EXPECT_EQ(label->focusPolicy(), Qt::NoFocus);
    }
    if (auto* pushButton = qobject_cast<const QPushButton*>(widget)) {
      EXPECT_FALSE(pushButton->autoDefault());
      EXPECT_FALSE(pushButton->isDefault());
    }
  }
  EXPECT_EQ(nameOf(focused()), utf8("单选框1"));
}

TEST_F(MainWindowTest, WindowHasItsTitleFixedSizeAndCentredPlace) {
  EXPECT_EQ(window.windowTitle(), utf8("VUSK_病毒样本及误报文件上报体系"));
  // Offscreen windows have no frame, so the client area is the outer size.
  EXPECT_EQ(window.frameGeometry().size(), QSize(614, 340));
  EXPECT_EQ(window.minimumSize(), window.maximumSize());
  EXPECT_FALSE(window.windowFlags() & Qt::WindowMaximizeButtonHint);
  EXPECT_TRUE(window.windowFlags() & Qt::WindowMinimizeButtonHint);
  EXPECT_TRUE(window.windowFlags() & Qt::WindowCloseButtonHint);
  const QRect screen = QGuiApplication::primaryScreen()->geometry();
  EXPECT_EQ(window.frameGeometry().topLeft(),
            QPoint(screen.left() + (screen.width() - 614) / 2, screen.top() + (screen.height() - 340) / 2));
}

TEST_F(MainWindowTest, PasswordHintIsBoldRedTwentyPixelCjkText) {
  const auto* hint = control<QLabel>(window, "标签4");
  EXPECT_EQ(hint->font().pixelSize(), 20);
  EXPECT_TRUE(hint->font().bold());
  EXPECT_EQ(hint->palette().color(QPalette::WindowText), QColor(Qt::red));
  // The face actually used must have the Chinese glyphs.
  const QString usedFamily = QFontInfo(hint->font()).family();
  EXPECT_TRUE(usedFamily == utf8("微软雅黑") || usedFamily == QStringLiteral("Microsoft YaHei") ||
              usedFamily.contains(QStringLiteral("CJK")))
      << usedFamily.toStdString();
}

TEST_F(MainWindowTest, PathLabelHasABorderAndLiesOnTopOfTheStatusLabel) {
  const auto* path = control<QLabel>(window, "标签3");
  EXPECT_EQ(path->frameShape(), QFrame::Box);
  EXPECT_EQ(path->frameShadow(), QFrame::Plain);
  EXPECT_EQ(path->lineWidth(), 1);
  // Row 15 belongs to both labels.
  EXPECT_EQ(window.childAt(150, 15), path);
}

TEST_F(MainWindowTest, TabAndShiftTabWalkTheControlsInOrderAndWrap) {
  const std::vector<QString> order = {
      utf8("单选框1"),  utf8("单选框2"),  utf8("按钮1"),    utf8("按钮2"),    utf8("按钮3"),    utf8("选择框2"),
      utf8("选择框3"),  utf8("编辑框1"),  utf8("选择框9"),  utf8("选择框8"),  utf8("选择框7"),  utf8("选择框6"),
      utf8("选择框4"),  utf8("选择框5"),  utf8("选择框11"), utf8("选择框10"), utf8("按钮4"),    utf8("选择框12"),
      utf8("选择框13"), utf8("选择框14"), utf8("选择框15"), utf8("选择框16"), utf8("编辑框2"),  utf8("选择框17")};

  std::vector<QString> expectedForward = order;
  expectedForward.push_back(order.front());
  EXPECT_EQ(walk(Qt::Key_Tab, Qt::NoModifier, order.size()), expectedForward);

  std::vector<QString> expectedBackward(order.rbegin(), order.rend());
  expectedBackward.insert(expectedBackward.begin(), order.front());
  EXPECT_EQ(walk(Qt::Key_Backtab, Qt::ShiftModifier, order.size()), expectedBackward);
}

TEST_F(MainWindowTest, EscAsksToCloseFromEveryKindOfControl) {
  int queries = 0;
  window.setCloseQuery([&] {
    ++queries;
    return false;
  });
  for (const char* name : {"编辑框2", "编辑框1", "按钮2", "选择框3", "单选框2"}) {
    SCOPED_TRACE(name);
    control(window, name)->setFocus();
    const int before = queries;
    press(Qt::Key_Escape);
    EXPECT_EQ(queries, before + 1);
    EXPECT_TRUE(window.isVisible()) << "a refused close keeps the window";
  }
}

TEST_F(MainWindowTest, AnAgreedCloseClosesOnce) {
  int queries = 0;
  window.setCloseQuery([&] {
    ++queries;
    return true;
  });
  QSignalSpy closed(&window, &MainWindow::closed);
  control(window, "编辑框2")->setFocus();
  press(Qt::Key_Escape);
  EXPECT_EQ(queries, 1);
  EXPECT_FALSE(window.isVisible());
  EXPECT_EQ(closed.count(), 1);
}

TEST_F(MainWindowTest, EnterBreaksTheLineInTheMessageAndPressesNoButton) {
  QSignalSpy browse(&window, &MainWindow::browseClicked), send(&window, &MainWindow::sendClicked),
      copy(&window, &MainWindow::copyClicked), selectAll(&window, &MainWindow::selectAllClicked),
      vendor(&window, &MainWindow::vendorClicked);

  auto* message = control<QPlainTextEdit>(window, "编辑框2");
  message->setFocus();
  QTest::keyClicks(message, QStringLiteral("first"));
  press(Qt::Key_Return);
  QTest::keyClicks(message, QStringLiteral("second"));
  press(Qt::Key_Enter, Qt::KeypadModifier);
  EXPECT_EQ(message->toPlainText(), QStringLiteral("first\nsecond\n"));

  for (const char* name : {"按钮1", "按钮2", "按钮3", "按钮4", "选择框2", "单选框2", "编辑框1"}) {
    control(window, name)->setFocus();
    press(Qt::Key_Return);
    press(Qt::Key_Enter, Qt::KeypadModifier);
  }
  EXPECT_EQ(browse.count() + send.count() + copy.count() + selectAll.count() + vendor.count(), 0);
  EXPECT_TRUE(window.isVisible());
}

TEST_F(MainWindowTest, EveryArrowKeyOnARadioButtonSelectsAndFocusesTheOther) {
  auto* sample = control<QRadioButton>(window, "单选框1");
  auto* falsePositive = control<QRadioButton>(window, "单选框2");
  for (const int key : {Qt::Key_Down, Qt::Key_Up, Qt::Key_Right, Qt::Key_Left, Qt::Key_Up, Qt::Key_Down}) {
    SCOPED_TRACE(key);
    QRadioButton* expected = focused() == sample ? falsePositive : sample;
    press(key);
    EXPECT_EQ(focused(), expected);
    EXPECT_TRUE(expected->isChecked());
    EXPECT_FALSE((expected == sample ? falsePositive : sample)->isChecked());
  }
}

TEST_F(MainWindowTest, ClickingARadioButtonSelectsItAndOnlyIt) {
  auto* sample = control<QRadioButton>(window, "单选框1");
  auto* falsePositive = control<QRadioButton>(window, "单选框2");
  const std::pair<QRadioButton*, QRadioButton*> clicks[] = {
      {falsePositive, sample}, {falsePositive, sample}, {sample, falsePositive}, {sample, falsePositive}};
  for (const auto& [clicked, other] : clicks) {
    QTest::mouseClick(clicked, Qt::LeftButton, {}, QPoint(6, 10));
    EXPECT_TRUE(clicked->isChecked()) << "a click never deselects";
    EXPECT_FALSE(other->isChecked());
  }
}

// The workflow learns of the kind from this report: it must come once per
// change, by mouse or keyboard, with the new button already selected and
// the old one no longer.
TEST_F(MainWindowTest, ChoosingTheOtherKindIsReportedOnceWithTheNewOneSelected) {
  auto* sample = control<QRadioButton>(window, "单选框1");
  auto* falsePositive = control<QRadioButton>(window, "单选框2");
  std::vector<std::pair<bool, bool>> reports;  // sample, false positive selected when reported
  QObject::connect(&window, &MainWindow::kindChanged, &window,
                   [&] { reports.emplace_back(sample->isChecked(), falsePositive->isChecked()); });
  const auto click = [](QRadioButton* radio) {
    return [radio] { QTest::mouseClick(radio, Qt::LeftButton, {}, QPoint(6, 10)); };
  };
  const auto key = [](QRadioButton* radio, Qt::Key pressed) {
    return [radio, pressed] {
      radio->setFocus();
      QTest::keyClick(radio, pressed);
    };
  };
  struct Step {
    const char* name;
    std::function<void()> act;
    std::vector<std::pair<bool, bool>> expected;
  };
  const Step steps[] = {
      {"click 误报文件", click(falsePositive), {{false, true}}},
      {"click 误报文件 again", click(falsePositive), {}},
      {"Up on 误报文件", key(falsePositive, Qt::Key_Up), {{true, false}}},
      {"click 样本文件 again", click(sample), {}},
      {"Space on 误报文件", key(falsePositive, Qt::Key_Space), {{false, true}}},
      {"click 样本文件", click(sample), {{true, false}}},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    reports.clear();
    step.act();
    EXPECT_EQ(reports, step.expected);
  }
}

// How the user asks for a vendor box's context menu.
enum class MenuRequest { rightClick, menuKey, shiftF10 };

struct VendorMenuCase {
  const char* name;
  bool enabled;
  bool offersPortal;
  MenuRequest request;
};

void PrintTo(const VendorMenuCase& menuCase, std::ostream* out) { *out << menuCase.name; }

class VendorMenuTest : public MainWindowTest, public ::testing::WithParamInterface<VendorMenuCase> {
 protected:
  void request(QCheckBox& box, MenuRequest how) {
    switch (how) {
      case MenuRequest::rightClick:
        // Through the window system, as a real click comes: a disabled box
        // never sees it, the window under it does.
        QTest::mouseClick(window.windowHandle(), Qt::RightButton, {}, box.geometry().center());
        break;
      case MenuRequest::menuKey:
        box.setFocus();
        QTest::keyClick(&box, Qt::Key_Menu);
        break;
      case MenuRequest::shiftF10:
        box.setFocus();
        QTest::keyClick(&box, Qt::Key_F10, Qt::ShiftModifier);
        break;
    }
  }
};

TEST_P(VendorMenuTest, OffersTheWebFormOnlyWhenTheBoxHasOne) {
  const VendorMenuCase& menuCase = GetParam();
  constexpr int kRow = 7;  // 选择框8, in the middle column
  QCheckBox& box = window.vendorBox(kRow);
  box.setEnabled(menuCase.enabled);
  window.setVendorPortalOffered(kRow, menuCase.offersPortal);
  QSignalSpy requested(&window, &MainWindow::vendorPortalRequested);
  QSignalSpy clicked(&window, &MainWindow::vendorClicked);

  request(box, menuCase.request);

  QMenu* menu = window.shownVendorMenu();
  EXPECT_EQ(clicked.count(), 0);
  EXPECT_FALSE(box.isChecked()) << "asking for the menu does not tick";
  if (!menuCase.offersPortal) {
    EXPECT_EQ(menu, nullptr) << "a box without a web form has nothing to offer";
    EXPECT_EQ(requested.count(), 0);
    return;
  }
  ASSERT_NE(menu, nullptr);
  ASSERT_EQ(menu->actions().size(), 1);
  QAction* item = menu->actions().front();
  EXPECT_EQ(item->text(), utf8("打开该厂商的提交网页"));
  EXPECT_TRUE(item->isEnabled());

  QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(item).center());
  EXPECT_TRUE(QTest::qWaitFor([&] { return !menu->isVisible(); }, 2000));
  ASSERT_EQ(requested.count(), 1);
  EXPECT_EQ(requested.front().front().toInt(), kRow);
}

INSTANTIATE_TEST_SUITE_P(
    Requests, VendorMenuTest,
    ::testing::Values(VendorMenuCase{"RightClickOnADisabledBox", false, true, MenuRequest::rightClick},
                      VendorMenuCase{"RightClickOnAnEnabledBox", true, true, MenuRequest::rightClick},
                      VendorMenuCase{"MenuKeyOnTheFocusedBox", true, true, MenuRequest::menuKey},
                      VendorMenuCase{"ShiftF10OnTheFocusedBox", true, true, MenuRequest::shiftF10},
                      VendorMenuCase{"RightClickOnADisabledBoxWithoutWebForm", false, false, MenuRequest::rightClick},
                      VendorMenuCase{"MenuKeyOnABoxWithoutWebForm", true, false, MenuRequest::menuKey}),
    [](const ::testing::TestParamInfo<VendorMenuCase>& info) { return info.param.name; });

TEST_F(MainWindowTest, RightClickBesideTheVendorBoxesShowsNoVendorMenu) {
  for (int row = 1; row <= MainWindow::kVendorCount; ++row) window.setVendorPortalOffered(row, true);
  for (const char* name : {"标签1", "按钮4", "选择框1"}) {
    SCOPED_TRACE(name);
    QTest::mouseClick(window.windowHandle(), Qt::RightButton, {}, control(window, name)->geometry().center());
    EXPECT_EQ(window.shownVendorMenu(), nullptr);
  }
}

TEST_F(MainWindowTest, BoxesAndRadioButtonsTakeAClickAnywhereInTheirRectangle) {
  auto* sample = control<QRadioButton>(window, "单选框1");
  auto* falsePositive = control<QRadioButton>(window, "单选框2");
  // The far corners lie beyond every caption: clear of the mark and the text.
  for (const bool bottom : {false, true}) {
    SCOPED_TRACE(bottom ? "bottom right" : "top right");
    auto corner = [bottom](const QWidget* widget) {
      return QPoint(widget->width() - 2, bottom ? widget->height() - 2 : 1);
    };
    for (int row = 1; row <= MainWindow::kVendorCount; ++row) {
      QCheckBox& box = window.vendorBox(row);
      const bool before = box.isChecked();
      QTest::mouseClick(&box, Qt::LeftButton, {}, corner(&box));
      EXPECT_NE(box.isChecked(), before) << nameOf(&box).toStdString();
    }
    QRadioButton* unselected = sample->isChecked() ? falsePositive : sample;
    QTest::mouseClick(unselected, Qt::LeftButton, {}, corner(unselected));
    EXPECT_TRUE(unselected->isChecked());
  }
}

TEST_F(MainWindowTest, GreyedIndicatorIgnoresClicksAndSpace) {
  auto* indicator = control<QCheckBox>(window, "选择框1");
  QSignalSpy clicked(indicator, &QCheckBox::clicked);
  QTest::mouseClick(indicator, Qt::LeftButton, {}, QPoint(5, 8));
  QTest::keyClick(indicator, Qt::Key_Space);
  EXPECT_FALSE(indicator->isChecked());
  EXPECT_EQ(clicked.count(), 0);
  EXPECT_NE(focused(), indicator);
}

TEST_F(MainWindowTest, VendorClickReportsItsRowAfterTheBoxToggled) {
  // Layout name and vendor table row of each box.
  const std::pair<const char*, int> boxes[] = {
      {"选择框2", 1},  {"选择框3", 2},  {"选择框4", 3},  {"选择框5", 4},  {"选择框6", 5},   {"选择框7", 6},
      {"选择框8", 7},  {"选择框9", 8},  {"选择框10", 9}, {"选择框11", 10}, {"选择框12", 11}, {"选择框13", 12},
      {"选择框14", 13}, {"选择框15", 14}, {"选择框16", 15}, {"选择框17", 16}};
  std::vector<std::pair<int, bool>> seen;  // row, ticked when reported
  QObject::connect(&window, &MainWindow::vendorClicked, &window,
                   [&](int row) { seen.emplace_back(row, window.vendorBox(row).isChecked()); });

  for (const auto& [name, row] : boxes) {
    SCOPED_TRACE(name);
    auto* box = control<QCheckBox>(window, name);
    EXPECT_EQ(&window.vendorBox(row), box);
    seen.clear();
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(6, box->height() / 2));
    box->setFocus();
    QTest::keyClick(box, Qt::Key_Space);
    EXPECT_EQ(seen, (std::vector<std::pair<int, bool>>{{row, true}, {row, false}}));
  }

  // Ticking from the program reports nothing.
  seen.clear();
  window.vendorBox(5).setChecked(true);
  EXPECT_TRUE(seen.empty());
}

TEST_F(MainWindowTest, EachButtonReportsItsOwnClick) {
  const std::pair<const char*, void (MainWindow::*)()> buttons[] = {
      {"按钮1", &MainWindow::browseClicked},
      {"按钮2", &MainWindow::sendClicked},
      {"按钮3", &MainWindow::copyClicked},
      {"按钮4", &MainWindow::selectAllClicked},
  };
  for (const auto& [name, signal] : buttons) {
    SCOPED_TRACE(name);
    QSignalSpy reported(&window, signal);
    QTest::mouseClick(control(window, name), Qt::LeftButton);
    control(window, name)->setFocus();
    press(Qt::Key_Space);
    EXPECT_EQ(reported.count(), 2);
  }
}

class FileDialogTest : public MainWindowTest {
 protected:
  // Runs the dialog; once it shows, `answer` confirms or cancels it.
  QString runDialog(const std::function<void(QFileDialog&)>& answer) {
    QFileDialog& dialog = window.fileDialog().dialog();
    QTimer::singleShot(0, &window, [&] {
      if (QTest::qWaitFor([&] { return dialog.isVisible(); }, 5000)) answer(dialog);
      else dialog.reject();
    });
    return window.fileDialog().run();
  }

  QString makeFile(const char* name) {
    const QString path = folder.filePath(QString::fromUtf8(name));
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    return path;
  }

  QTemporaryDir folder;
};

// The dialog's history of folders (where the samples came from) is not
// kept between runs: nothing is written to the user's settings.
TEST(FileDialogState, NothingIsWrittenToTheUsersSettings) {
  QTemporaryDir configHome;
  ASSERT_TRUE(configHome.isValid());
  const QByteArray previous = qgetenv("XDG_CONFIG_HOME");
  qputenv("XDG_CONFIG_HOME", configHome.path().toUtf8());
  {
    MainWindow window;
    QFileDialog& dialog = window.fileDialog().dialog();
    QTimer::singleShot(0, &window, [&] {
      if (QTest::qWaitFor([&] { return dialog.isVisible(); }, 5000)) dialog.setDirectory(QDir::tempPath());
      dialog.reject();
    });
    window.fileDialog().run();
  }  // the dialog goes with its window, which is when Qt would write
  qputenv("XDG_CONFIG_HOME", previous);
  EXPECT_TRUE(QDir(configHome.path()).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden));
}

TEST_F(FileDialogTest, OffersTheThreeArchiveKindsZipFirstThenAllFiles) {
  QStringList shownTypes;
  QFileDialog::FileMode mode{};
  runDialog([&](QFileDialog& dialog) {
    const auto* types = dialog.findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
    for (int i = 0; types && i < types->count(); ++i) shownTypes << types->itemText(i);
    if (types) shownTypes << QStringLiteral("selected: ") + types->currentText();
    mode = dialog.fileMode();
    dialog.reject();
  });
  EXPECT_EQ(shownTypes, (QStringList{utf8("ZIP压缩文件(*.zip)"), utf8("RAR压缩文件(*.rar)"),
                                     utf8("7Z压缩文件(*.7z 注意：部分厂商不支持)"), utf8("所有文件(*.*)"),
                                     utf8("selected: ZIP压缩文件(*.zip)")}));
  EXPECT_EQ(mode, QFileDialog::ExistingFile);
  EXPECT_EQ(window.fileDialog().dialog().windowModality(), Qt::WindowModal);
}

TEST_F(FileDialogTest, CancelKeepsTheFileNameAndTheNextOpeningShowsIt) {
  EXPECT_EQ(runDialog([](QFileDialog& dialog) { dialog.reject(); }), QString()) << "empty before any choice";

  const QString sample = makeFile("样本 1.zip");
  EXPECT_EQ(runDialog([&](QFileDialog& dialog) {
              // Typed into the name field, as a user may.
              dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->setText(sample);
              static_cast<QDialog&>(dialog).accept();  // QFileDialog hides it
            }),
            sample);

  QString nameField;
  QString folderShown;
  EXPECT_EQ(runDialog([&](QFileDialog& dialog) {
              nameField = dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->text();
              folderShown = dialog.directory().absolutePath();
              dialog.reject();
            }),
            sample);
  EXPECT_EQ(nameField, utf8("样本 1.zip"));
  EXPECT_EQ(folderShown, QDir(folder.path()).absolutePath());
}

}  // namespace
}  // namespace vusk::shell
