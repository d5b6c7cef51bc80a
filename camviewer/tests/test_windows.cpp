// The cam list and cam graph windows, offscreen, driven with QTest.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFileDialog>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <chrono>
#include <functional>

#include "camviewer/app/cam_graph_window.h"
#include "camviewer/app/cam_list_window.h"
#include "camviewer/app/show_cam_set.h"
#include "camviewer/core/export_text.h"
#include "camviewer/tests/cam_fixtures.h"
#include "test_support/qt/modal.h"

namespace camviewer {
namespace {

using sample::CamFile;
using sample::Encode;
using sample::MakeCamFile;

using tarvo_test::OnNextModal;
using Message = tarvo_test::SeenBox;

// Records the next message box, which is then closed.
void TakeNextMessage(Message& into, QWidget* below = nullptr) {
  tarvo_test::TakeNextBox(into, below);
}

// Builds the set from memory, so no file has to exist at path; path is just the name that later
// turns up in window titles and in the proposed export name. The statistics are a separate step
// after the load, because they are worked out from the loaded points.
CKurvenSatz LoadedSet(const CamFile& f, const std::string& path = "/data/cams.sk") {
  const std::string bytes = Encode(f);
  CKurvenSatz set;
  set.LoadFromBytes(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), path);
  set.ComputeStatistics();
  return set;
}

// Rows count from 0, so row 0 is Cam_001. Marks set earlier stay, so a second call adds to the
// first.
void Check(QTreeWidget* list, std::initializer_list<int> rows) {
  for (const int r : rows) list->topLevelItem(r)->setCheckState(0, Qt::Checked);
}

TEST(CamListWindowTest, RowsDetailsAndArrangement) {
  // In both cams the largest value stands in the middle, so taking the first or last point as the
  // maximum would show up in the details text.
  CamFile f = MakeCamFile({{5, 0x7FFFFFFF, 0x10}, {0x80000000, 0xFFFFFFFE, 0x90000000}});
  f.cam_offsets = {0x1234, 0xABCDEF01};
  const CKurvenSatz set = LoadedSet(f);
  CamListWindow w(set, kRadixDecimal);
  w.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
  EXPECT_EQ(w.windowTitle(), " Cam Data Set \"/data/cams.sk\"");
  EXPECT_EQ(w.Prompt()->text(), "Please mark the cams you wish to be shown !");
  QTreeWidget* list = w.List();
  EXPECT_EQ(list->headerItem()->text(0), "Cam");
  EXPECT_EQ(list->headerItem()->text(1), "Details");
  EXPECT_EQ(list->columnWidth(0), 160);
  EXPECT_GE(list->columnWidth(1), 340);
  ASSERT_EQ(list->topLevelItemCount(), 2);
  EXPECT_EQ(list->topLevelItem(0)->text(0), "Cam_001");
  // The details are hexadecimal even though the window was made with kRadixDecimal.
  EXPECT_EQ(list->topLevelItem(0)->text(1),
            "len= 3, min= 00000005h, max= 7FFFFFFFh, offset= 00001234h");
  EXPECT_EQ(list->topLevelItem(1)->text(0), "Cam_002");
  EXPECT_EQ(list->topLevelItem(1)->text(1),
            "len= 3, min= 80000000h, max= FFFFFFFEh, offset= ABCDEF01h");
  for (int r = 0; r < 2; ++r) {
    const Qt::ItemFlags flags = list->topLevelItem(r)->flags();
    EXPECT_EQ(list->topLevelItem(r)->checkState(0), Qt::Unchecked);
    EXPECT_TRUE(flags & Qt::ItemIsUserCheckable);
    EXPECT_FALSE(flags & Qt::ItemIsEditable);
  }
  // Selection and check mark are independent: the first row starts selected but, as tested above,
  // unchecked.
  EXPECT_EQ(list->currentItem(), list->topLevelItem(0));
  EXPECT_TRUE(list->topLevelItem(0)->isSelected());
  EXPECT_EQ(list->selectionBehavior(), QAbstractItemView::SelectRows);
  EXPECT_EQ(w.focusWidget(), list);

  EXPECT_EQ(w.minimumSize(), QSize(500, 200));
  // The first size is the minimum itself, the second a roomy one, so the layout arithmetic is
  // tested at its tightest and when stretched.
  for (const QSize size : {QSize(500, 200), QSize(900, 650)}) {
    w.resize(size);
    // Lets pending resize and layout events run before any geometry is read.
    QApplication::processEvents();
    EXPECT_EQ(w.Prompt()->geometry(), QRect(10, 10, size.width() - 20, 20));
    // x walks along the button row: each button starts 10 pixels after the end of the one before.
    // The widths are taken from the buttons, so the test does not depend on the font.
    int x = 10;
    for (QPushButton* b :
         {w.CloseButton(), w.SelectAllButton(), w.ExportButton(), w.ViewButton()}) {
      EXPECT_EQ(b->x(), x) << b->text().toStdString();
      // QRect::bottom() is the last row inside the rectangle, so one is added to get the edge,
      // which lies 10 pixels above the window's lower border.
      EXPECT_EQ(b->geometry().bottom() + 1, size.height() - 10) << b->text().toStdString();
      EXPECT_FALSE(b->isDefault());
      x += b->width() + 10;
    }
    // The list starts at 40, which is the 10 pixel margin, the 20 pixel prompt and a 10 pixel gap,
    // and ends 10 pixels above the buttons. In a window 500 wide it is 480 wide.
    EXPECT_EQ(list->geometry(), QRect(10, 40, size.width() - 20, w.CloseButton()->y() - 10 - 40));
    // "Details" uses the window's width.
    EXPECT_GE(list->columnWidth(0) + list->columnWidth(1), list->viewport()->width());
  }
  EXPECT_EQ(w.CloseButton()->text(), "Close");
  EXPECT_EQ(w.SelectAllButton()->text(), "Select all");
  EXPECT_EQ(w.ExportButton()->text(), "Export");
  EXPECT_EQ(w.ViewButton()->text(), "View them");
}

// The button alternates between checking and clearing whatever the rows show. The first click
// checks all, the second clears all although row 1 was already unchecked, and the third checks all
// although row 2 was already checked. A button that looked at the rows would have checked all on
// the second click.
TEST(CamListWindowTest, SelectAllFlipsItsOwnFlag) {
  const CKurvenSatz set = LoadedSet(testing::ThreeSmallCams());
  CamListWindow w(set, kRadixDecimal);
  w.show();
  QTreeWidget* list = w.List();
  QTest::mouseClick(w.SelectAllButton(), Qt::LeftButton);
  EXPECT_EQ(w.CheckedCams(), (std::vector<std::size_t>{0, 1, 2}));
  list->topLevelItem(1)->setCheckState(0, Qt::Unchecked);
  EXPECT_EQ(w.CheckedCams(), (std::vector<std::size_t>{0, 2}));
  QTest::mouseClick(w.SelectAllButton(), Qt::LeftButton);
  EXPECT_TRUE(w.CheckedCams().empty());
  list->topLevelItem(2)->setCheckState(0, Qt::Checked);
  QTest::mouseClick(w.SelectAllButton(), Qt::LeftButton);
  EXPECT_EQ(w.CheckedCams(), (std::vector<std::size_t>{0, 1, 2}));
}

TEST(CamListWindowTest, NothingCheckedAsksToSelect) {
  // An empty set and a set with nothing checked must lead to the same messages.
  for (const CamFile& f : {MakeCamFile({}), testing::ThreeSmallCams()}) {
    const CKurvenSatz set = LoadedSet(f);
    CamListWindow w(set, kRadixDecimal);
    w.show();
    Message view;
    // The box is modal and the click returns only after it has closed, so the recorder has to be
    // in place before the click.
    TakeNextMessage(view);
    QTest::mouseClick(w.ViewButton(), Qt::LeftButton);
    EXPECT_EQ(view.text, "Please select the cams you wish to be displayed.");
    EXPECT_EQ(view.title, "Tarvo Cam Viewer");
    Message exp;
    TakeNextMessage(exp);
    QTest::mouseClick(w.ExportButton(), Qt::LeftButton);
    EXPECT_EQ(exp.text, "Please select the cams you wish to be exported.");
    EXPECT_EQ(exp.title, "Tarvo Cam Viewer");
    EXPECT_TRUE(w.isVisible()) << "the list stays open";
  }
}

TEST(CamListWindowTest, ExportWritesTheCheckedCams) {
  testing::TempFolder dir;
  const std::string set_path = dir.File("cams.sk");
  const CKurvenSatz set = LoadedSet(testing::ThreeSmallCams(), set_path);
  CamListWindow w(set, kRadixHex);
  w.show();
  Check(w.List(), {0, 2});
  const QString target = QString::fromStdString(dir.File("chosen.csv"));
  QString title, proposed, suffix;
  QStringList filters;
  // The handler runs while the click below is still in progress, so it can fill the locals by
  // reference. The values are copied out here because the dialog is finished once the click
  // returns.
  OnNextModal([&](QWidget* m) {
    auto* dialog = qobject_cast<QFileDialog*>(m);
    ASSERT_NE(dialog, nullptr);
    title = dialog->windowTitle();
    proposed = dialog->selectedFiles().value(0);
    suffix = dialog->defaultSuffix();
    filters = dialog->nameFilters();
    tarvo_test::TypeFileName(dialog, target);
    // QFileDialog declares accept() protected while QDialog has it public. The call through the
    // base class still reaches the file dialog's override, with its checks on the chosen name.
    static_cast<QDialog*>(dialog)->accept();
  });
  QTest::mouseClick(w.ExportButton(), Qt::LeftButton);
  EXPECT_EQ(title, "Save raw data as..");
  // The suffix is added to the whole name, so cams.sk is proposed as cams.sk.csv.
  EXPECT_EQ(proposed, QString::fromStdString(set_path + ".csv"));
  EXPECT_EQ(suffix, "csv");
  EXPECT_EQ(filters, (QStringList{"data files (*.csv)", "all files (*.*)"}));
  // Rows 0 and 2 appear as cams 1 and 3. Each further line is one point across the chosen cams:
  // point 0 holds 10 and 30, written 0000000A and 0000001E in hexadecimal, and point 1 holds 11
  // and 31. Lines are parted by CR LF, and none follows the last one.
  EXPECT_EQ(testing::ReadBytes(target.toStdString()),
            "cam 1,3 from \"" + set_path +
                "\"\r\n\r\n0000;0000000A;0000001E;\r\n0001;0000000B;0000001F;");
}

TEST(CamListWindowTest, ExportAsksBeforeReplacingAFile) {
  testing::TempFolder dir;
  const CKurvenSatz set = LoadedSet(testing::ThreeSmallCams(), dir.File("cams.sk"));
  CamListWindow w(set, kRadixDecimal);
  w.show();
  Check(w.List(), {0});
  const std::string existing = testing::WriteBytes(dir.File("old.csv"), "keep me");
  const std::string fresh = dir.File("new.csv");
  bool asked = false;
  bool stayed_open = false;
  OnNextModal([&](QWidget* m) {
    auto* dialog = qobject_cast<QFileDialog*>(m);
    ASSERT_NE(dialog, nullptr);
    // Set up before accept(), since the question about replacing the file opens inside that call
    // and would otherwise wait with nobody to answer it. It is answered with No.
    OnNextModal(
        [&asked](QWidget* b) {
          auto* box = qobject_cast<QMessageBox*>(b);
          ASSERT_NE(box, nullptr);
          asked = true;
          box->button(QMessageBox::No)->click();
        },
        dialog);
    tarvo_test::TypeFileName(dialog, QString::fromStdString(existing));
    static_cast<QDialog*>(dialog)->accept();
    // After No the dialog must still be open, so that another name can be typed into it. The
    // second accept() then meets no existing file and raises no question.
    stayed_open = dialog->isVisible();
    tarvo_test::TypeFileName(dialog, QString::fromStdString(fresh));
    static_cast<QDialog*>(dialog)->accept();
  });
  QTest::mouseClick(w.ExportButton(), Qt::LeftButton);
  EXPECT_TRUE(asked);
  EXPECT_TRUE(stayed_open);
  EXPECT_EQ(testing::ReadBytes(existing), "keep me");
  // The start of the text is enough to show that the export went to the second name; the full
  // content is tested in ExportWritesTheCheckedCams.
  EXPECT_EQ(testing::ReadBytes(fresh).substr(0, 4), "cam ");
}

TEST(CamListWindowTest, ExportFileErrorIsShown) {
  testing::TempFolder dir;
  const CKurvenSatz set = LoadedSet(testing::ThreeSmallCams(), dir.File("cams.csv"));
  CamListWindow w(set, kRadixDecimal);
  w.show();
  Check(w.List(), {1});
  Message error;
  QString proposed;
  OnNextModal([&](QWidget* m) {
    auto* dialog = qobject_cast<QFileDialog*>(m);
    ASSERT_NE(dialog, nullptr);
    proposed = dialog->selectedFiles().value(0);
    // Set up while the file dialog is already open, so that the next box to appear is the error
    // and not the dialog itself.
    TakeNextMessage(error);
    // The folders in this path do not exist, so creating the file fails with ENOENT, which is the
    // code 2 in the expected message.
    tarvo_test::TypeFileName(dialog, QString::fromStdString(dir.File("missing/folder/x.csv")));
    static_cast<QDialog*>(dialog)->accept();
  });
  QTest::mouseClick(w.ExportButton(), Qt::LeftButton);
  EXPECT_EQ(proposed, QString::fromStdString(dir.File("cams.csv")))
      << "a .csv set is proposed as it is";
  EXPECT_EQ(error.text, "File error !\ncode = 2\nNo such file or directory");
  EXPECT_EQ(error.icon, QMessageBox::Critical);
}

TEST(CamListWindowTest, ViewOpensTheGraphOfTheCheckedCams) {
  const CKurvenSatz set = LoadedSet(testing::ThreeSmallCams());
  CamListWindow w(set, kRadixDecimal);
  w.show();
  // Clicks View, notes the title of the graph window and closes it with OK. Without that click the
  // modal window would keep mouseClick from returning.
  const auto title_of_view = [&w]() {
    QString title;
    OnNextModal([&title](QWidget* m) {
      ASSERT_NE(qobject_cast<CamGraphWindow*>(m), nullptr);
      title = m->windowTitle();
      qobject_cast<CamGraphWindow*>(m)->OkButton()->click();
    });
    QTest::mouseClick(w.ViewButton(), Qt::LeftButton);
    return title;
  };
  Check(w.List(), {1});
  EXPECT_EQ(title_of_view(), "  Cam_002 from \"/data/cams.sk\"");
  // Row 1 is still checked from the step before, so all three cams are shown now. One cam is named
  // in the title, while several are only counted.
  Check(w.List(), {0, 2});
  EXPECT_EQ(title_of_view(), "  3 cams from \"/data/cams.sk\"");
}

// The whole run of a set: the list window's answer is the exit code; failed loads are told.
TEST(CamShowSet, ExitCodesAndLoadMessages) {
  testing::TempFolder dir;
  const std::string good = testing::WriteBytes(dir.File("s.sk"), Encode(testing::ThreeSmallCams()));
  // Starts at a value no list can have, so a handler that never ran cannot pass for a count.
  int rows = -1;
  OnNextModal([&rows](QWidget* m) {
    auto* list = qobject_cast<CamListWindow*>(m);
    ASSERT_NE(list, nullptr);
    rows = list->List()->topLevelItemCount();
    // The key goes to the list widget, not to the window, so this also shows that the list lets
    // Enter through to the window.
    QTest::keyClick(list->List(), Qt::Key_Return);
  });
  EXPECT_EQ(ShowCamSet(good, kRadixDecimal), 0) << "Enter accepts";
  EXPECT_EQ(rows, 3);
  // Both ways of closing without accepting must give 1, unlike the 0 of Enter.
  OnNextModal([](QWidget* m) { QTest::keyClick(m, Qt::Key_Escape); });
  EXPECT_EQ(ShowCamSet(good, kRadixDecimal), 1) << "Escape closes";
  OnNextModal([](QWidget* m) { qobject_cast<CamListWindow*>(m)->CloseButton()->click(); });
  EXPECT_EQ(ShowCamSet(good, kRadixDecimal), 1) << "Close closes";

  CamFile wrong = testing::ThreeSmallCams();
  // Only the magic differs from a good file, so the format message cannot stem from anything else.
  wrong.magic = 0x12345678;
  const std::string full = Encode(testing::ThreeSmallCams());
  struct Case {
    std::string path;
    int code;
    QString text;
  };
  // A path that is absent or names a folder gives -1, and something that is there but cannot be
  // loaded gives 3. The incomplete file is a good one cut after 40 bytes, and /dev/null exists
  // without being a regular file.
  const Case cases[] = {
      {dir.File("absent.sk"), -1, "File not existing."},
      {dir.Path(), -1, "File not existing."},
      {testing::WriteBytes(dir.File("w.sk"), Encode(wrong)), 3, "Wrong file format."},
      {testing::WriteBytes(dir.File("c.sk"), full.substr(0, 40)), 3, "File is incomplete."},
      {"/dev/null", 3, "Unable to read file."},
  };
  for (const Case& c : cases) {
    Message m;
    TakeNextMessage(m);
    EXPECT_EQ(ShowCamSet(c.path, kRadixDecimal), c.code) << c.path;
    EXPECT_EQ(m.text, c.text) << c.path;
    EXPECT_EQ(m.title, "Tarvo Cam Viewer");
    EXPECT_EQ(m.icon, QMessageBox::Critical);
  }
}

const QColor kFill(0, 150, 250);
// Frame, grid lines and curves are all black, so a test has to probe at places where only the
// wanted one can be.
const QColor kBlack(0, 0, 0);

// Runs pending events first, so that a resize has taken effect before the window and its child
// widgets are drawn into the image. Image and widget coordinates agree at a device pixel ratio of
// 1.
QImage Grab(CamGraphWindow& g) {
  QApplication::processEvents();
  return g.grab().toImage();
}

// Every pixel strictly inside the frame has the fill colour.
bool OnlyFillInside(const QImage& img, const PlotArea& a) {
  // The bounds leave out the frame's own pixels. An area without any inside gives true.
  for (int y = a.top + 1; y < a.bottom; ++y) {
    for (int x = a.left + 1; x < a.right; ++x) {
      if (img.pixelColor(x, y) != kFill) return false;
    }
  }
  return true;
}

// Probes the middle of each side and the pixels just outside the left, top and bottom ones. The
// pixel diagonally inside the top left corner must be fill already, which a frame thicker than one
// pixel would break.
void ExpectFrame(const QImage& img, const PlotArea& a) {
  const int mx = (a.left + a.right) / 2;
  const int my = (a.top + a.bottom) / 2;
  EXPECT_EQ(img.pixelColor(a.left, my), kBlack);
  EXPECT_EQ(img.pixelColor(a.right, my), kBlack);
  EXPECT_EQ(img.pixelColor(mx, a.top), kBlack);
  EXPECT_EQ(img.pixelColor(mx, a.bottom), kBlack);
  EXPECT_NE(img.pixelColor(a.left - 1, my), kBlack);
  EXPECT_NE(img.pixelColor(mx, a.top - 1), kBlack);
  EXPECT_NE(img.pixelColor(mx, a.bottom + 1), kBlack);
  EXPECT_EQ(img.pixelColor(a.left + 1, a.top + 1), kFill);
}

TEST(CamGraphWindowTest, DrawsPlotGridLabelsAndCurves) {
  std::vector<std::uint32_t> ramp, high;
  // The ramp runs from 0 to 0xE0000000 in eight steps; a ninth would wrap to 0 in 32 bits. The
  // second cam is flat at 0xF0000000, above the highest labelled grid value, so its line is clear
  // of the grid.
  for (std::uint32_t i = 0; i < 8; ++i) {
    ramp.push_back(i * 0x20000000u);
    high.push_back(0xF0000000u);
  }
  const CKurvenSatz set = LoadedSet(MakeCamFile({ramp, high}));
  ASSERT_EQ(set.PointCount(), 8u);
  CamGraphWindow g(set, {0, 1});
  EXPECT_EQ(g.minimumSize(), QSize(400, 200));
  g.resize(800, 500);
  g.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&g));
  // The second size is smaller, so plot, labels and button must follow a shrinking window too.
  for (const QSize size : {QSize(800, 500), QSize(600, 320)}) {
    g.resize(size);
    const QImage img = Grab(g);
    const PlotArea a = g.Area();
    QPushButton* ok = g.OkButton();
    EXPECT_EQ(ok->text(), "OK");
    EXPECT_EQ(ok->geometry().right() + 1, size.width() - 10);
    EXPECT_EQ(ok->geometry().bottom() + 1, size.height() - 10);
    EXPECT_EQ(a.left, 10);
    EXPECT_EQ(a.top, 10);
    // The 20 pixels are the margin right of the button and the gap between button and plot, 10
    // each.
    EXPECT_EQ(a.right, size.width() - ok->width() - 20);
    EXPECT_EQ(a.bottom, size.height() - 10);
    ExpectFrame(img, a);

    // Expected pixels come from the same scale class, fed with the window's own area and the 8
    // points. This test therefore shows that the window draws where the scale says, not that the
    // scale itself is right.
    const GraphScale scale(a, 8);
    // Right of the last point no curve runs: only grid lines and fill.
    const int x = a.right - 3;
    // Guards the probes below: at or left of the last point a curve could be mistaken for a grid
    // line.
    ASSERT_GT(x, scale.Point(7, 0).x);
    for (int k = 0; k < 4; ++k) EXPECT_EQ(img.pixelColor(x, scale.GridY(k)), kBlack) << k;
    EXPECT_EQ(img.pixelColor(x, (scale.GridY(1) + scale.GridY(2)) / 2), kFill);
    EXPECT_EQ(img.pixelColor(x, scale.GridY(3) - 2), kFill);
    for (std::size_t i = 0; i < 8; ++i) {
      // Ramp values 2, 4 and 6 equal the labelled grid values, so it is mainly the odd points that
      // prove the curve was drawn.
      const PixelPoint p = scale.Point(i, ramp[i]);
      EXPECT_EQ(img.pixelColor(p.x, p.y), kBlack) << "ramp " << i;
      const PixelPoint q = scale.Point(i, high[i]);
      EXPECT_EQ(img.pixelColor(q.x, q.y), kBlack) << "high " << i;
    }
    // Between two points of the flat cam its line is drawn too.
    const PixelPoint q0 = scale.Point(0, high[0]);
    EXPECT_EQ(img.pixelColor(q0.x + 5, q0.y), kBlack);
    EXPECT_EQ(img.pixelColor(q0.x + 5, q0.y - 2), kFill);

    const char* texts[] = {"16#4000_0000", "16#8000_0000", "16#C000_0000"};
    for (int k = 1; k <= 3; ++k) {
      QLabel* label = g.GridLabelWidget(k - 1);
      EXPECT_TRUE(label->isVisible());
      EXPECT_EQ(label->text(), texts[k - 1]);
      const PixelPoint at = scale.LabelPosition(k, label->height());
      EXPECT_EQ(label->pos(), QPoint(at.x, at.y));
      // The label stands half its height right of the frame and is centred on its line. With a
      // height of 16 that is 8 pixels to the right and 8 above the line.
      EXPECT_EQ(at.x, a.right + label->height() / 2);
      EXPECT_EQ(at.y, scale.GridY(k) - label->height() / 2);
      EXPECT_LE(label->geometry().right() + 1, size.width()) << "label cut off at the right";
    }
  }
}

TEST(CamGraphWindowTest, OnlyAreaAndFrameWhenTooSmallOrNoPoints) {
  // Two cams without a single point: the set is not empty, yet there is nothing to draw.
  const CKurvenSatz no_points = LoadedSet(MakeCamFile({{}, {}}));
  CamGraphWindow empty(no_points, {0, 1});
  empty.resize(700, 400);
  empty.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&empty));
  QImage img = Grab(empty);
  ExpectFrame(img, empty.Area());
  EXPECT_TRUE(OnlyFillInside(img, empty.Area()));
  for (int k = 0; k < 3; ++k) EXPECT_FALSE(empty.GridLabelWidget(k)->isVisible());

  const CKurvenSatz set = LoadedSet(MakeCamFile({{0, 0x40000000, 0xFFFFFFFF, 0x80000000}}));
  CamGraphWindow narrow(set, {0});
  narrow.resize(400, 200);
  narrow.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&narrow));
  // Shows that the labels were there before, so their absence further down is really caused by the
  // narrow plot.
  EXPECT_TRUE(narrow.GridLabelWidget(0)->isVisible()) << "wide enough at first";
  // Widens the button until the plot is 39 pixels wide: the button gets 331, the right edge is 400
  // - 331 - 20 = 49, and the left edge is 10.
  narrow.OkButton()->setFixedWidth(400 - 20 - 10 - 39);
  // One pixel higher than before, because a resize to the same size would do nothing and the plot
  // would keep its old width.
  narrow.resize(400, 201);
  img = Grab(narrow);
  const PlotArea a = narrow.Area();
  ASSERT_EQ(a.Width(), 39);
  ExpectFrame(img, a);
  EXPECT_TRUE(OnlyFillInside(img, a));
  for (int k = 0; k < 3; ++k) EXPECT_FALSE(narrow.GridLabelWidget(k)->isVisible());
}

}  // namespace
}  // namespace camviewer
