// The window kit: indicators, title panels, colours, the error guard, modal forms and JPEG
// pictures, on Qt's offscreen platform.
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QWindow>
#include <stdexcept>

#include "assets/assets.h"
#include "platform/forms/jpeg_image.h"
#include "tests/panel/qt_support.h"

namespace vireo {
namespace {

using forms::Memo;

// Each test needs the one offscreen application before it creates a widget. TestApp makes it on
// the first call and returns the same one afterwards.
class FormsTest : public ::testing::Test {
 protected:
  void SetUp() override { test::TestApp(); }
};

// Add appends a line, Write replaces all lines with one, and Clear leaves none, after which Add
// starts a new first line.
TEST_F(FormsTest, MemoShowsExactlyTheLinesWrittenAndClears) {
  Memo memo;
  EXPECT_TRUE(memo.Lines().isEmpty());
  memo.Add("Good News: Digidata 1200A board found!!!");
  memo.Add("second");
  EXPECT_EQ(memo.Lines(), QStringList({"Good News: Digidata 1200A board found!!!", "second"}));
  memo.Write("OFF");
  EXPECT_EQ(memo.Lines(), QStringList({"OFF"}));
  memo.Clear();
  EXPECT_TRUE(memo.Lines().isEmpty());
  memo.Add("after a clear");
  EXPECT_EQ(memo.Lines(), QStringList({"after a clear"}));
}

// The memo is not read-only, so a typed key lands in its text: "X" after "OFF" gives "OFFX". A
// left click on its viewport emits Clicked once.
TEST_F(FormsTest, MemoTakesKeystrokesThatChangeOnlyItsDisplayAndReportsClicks) {
  forms::Form form;
  form.SetClientSize(200, 100);
  Memo* memo = forms::MakeMemo(&form, "E0_1_status", QRect(10, 10, 60, 21));
  memo->Write("OFF");
  form.show();
  EXPECT_FALSE(memo->isReadOnly());
  QSignalSpy clicks(memo, &Memo::Clicked);
  QTest::mouseClick(memo->viewport(), Qt::LeftButton);
  EXPECT_EQ(clicks.count(), 1);
  memo->moveCursor(QTextCursor::End);
  QTest::keyClicks(memo, "X");
  EXPECT_EQ(memo->Lines(), QStringList({"OFFX"}));
  memo->Write("ON");  // the next write replaces whatever was typed
  EXPECT_EQ(memo->Lines(), QStringList({"ON"}));
}

// TitlePanel starts in the button-face colour with a bold monospaced font and red text, and Memo
// starts in the window colour. SetColour on either changes what Colour() returns.
TEST_F(FormsTest, ColoursAreThePanelColoursAndStickToTheirControls) {
  EXPECT_EQ(forms::clYellow(), QColor(255, 255, 0));
  EXPECT_EQ(forms::clRed(), QColor(255, 0, 0));
  EXPECT_EQ(forms::clBtnFace(), QApplication::palette().color(QPalette::Button));
  EXPECT_EQ(forms::clWindow(), QApplication::palette().color(QPalette::Base));

  forms::TitlePanel panel;
  EXPECT_EQ(panel.Colour(), forms::clBtnFace());
  panel.SetColour(forms::clYellow());
  EXPECT_EQ(panel.Colour(), forms::clYellow());
  EXPECT_EQ(panel.font().family(), "Liberation Mono");
  EXPECT_TRUE(panel.font().bold());
  EXPECT_EQ(panel.palette().color(QPalette::WindowText), forms::clRed());

  Memo memo;
  EXPECT_EQ(memo.Colour(), forms::clWindow());
  memo.SetColour(forms::clRed());
  EXPECT_EQ(memo.Colour(), forms::clRed());
}

// Guard runs the callable and shows any exception through the error display, adding a full stop.
// An exception that is not a std::exception shows "Unknown error.", and a callable that returns
// normally shows nothing, so exactly two messages are captured.
TEST_F(FormsTest, GuardShowsTheMessageWithAFullStopAndStopsTheException) {
  test::CapturedErrors errors;
  forms::Guard([] { throw std::runtime_error("'8.0' is not a valid integer value"); });
  forms::Guard([] { throw 42; });
  forms::Guard([] {});
  EXPECT_EQ(errors.messages,
            (std::vector<std::string>{"'8.0' is not a valid integer value.", "Unknown error."}));
}

// Both handlers are connected to one button: the first one's exception is shown and the second
// still runs, so after ends at 1.
TEST_F(FormsTest, AHandlerThatThrowsIsReportedAndTheEventLoopGoesOn) {
  test::CapturedErrors errors;
  forms::Form form;
  QPushButton* button = forms::MakeButton(&form, "Vireo", QRect(0, 0, 80, 30), "Start");
  int after = 0;
  forms::OnClick(button, [] { throw std::runtime_error("bad field"); });
  forms::OnClick(button, [&after] { ++after; });
  button->click();
  EXPECT_EQ(errors.messages, std::vector<std::string>{"bad field."});
  EXPECT_EQ(after, 1);

  // An exception from an event delivered by the event loop itself stops at the application.
  QTimer::singleShot(0, &form, [] { throw std::runtime_error("from the event loop"); });
  // Quits 10 ms later, so Run returns after the throwing zero-delay timer has fired.
  QTimer::singleShot(10, &form, [] { QApplication::quit(); });
  test::TestApp().Run();
  EXPECT_EQ(errors.messages.back(), "from the event loop.");
}

// Three rounds show the form can be reopened. Each zero-delay timer fires inside the loop
// ShowModal runs, checks that the form is up and modal, and closes it, which makes ShowModal
// return.
TEST_F(FormsTest, ModalFormReturnsWhenClosedAndCanBeShownAgain) {
  forms::Form second;
  second.SetClientSize(100, 80);
  for (int round = 0; round < 3; ++round) {
    QTimer::singleShot(0, &second, [&second] {
      EXPECT_TRUE(second.isVisible());
      EXPECT_TRUE(second.isModal());
      second.close();
    });
    forms::ShowModal(second);
    EXPECT_FALSE(second.isVisible());
  }
}

TEST_F(FormsTest, FormHasItsCaptionSizeAndSansDefaultFont) {
  forms::Form form;
  form.SetCaption("Vireo4  V1.1 - nov/2000");
  form.SetClientSize(320, 200);
  EXPECT_EQ(form.windowTitle(), "Vireo4  V1.1 - nov/2000");
  EXPECT_EQ(form.size(), QSize(320, 200));
  EXPECT_EQ(form.font().family(), "Liberation Sans");
  EXPECT_EQ(form.Colour(), forms::clBtnFace());
}

TEST_F(FormsTest, AFormDesignedByItsOuterSizeFitsItsClientAreaToTheFrame) {
  struct Case {
    const char* what;
    QSize least_client;
    QSize client_before_show;
    QSize frame_after_show;
  };
  // Before it is shown no frame is known: a classic frame's (4 px borders, 19 px caption) is
  // assumed. Shown, the offscreen platform's frame (2 px all round) is measured.
  const Case cases[] = {
      {"plain", QSize(), QSize(301, 213), QSize(309, 240)},
      {"controls need more", QSize(305, 238), QSize(305, 238), QSize(309, 242)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    forms::Form form;
    // With no frame known yet, a 309 × 240 outer size gives a 301 × 213 client (309 − 2 × 4 and
    // 240 − 2 × 4 − 19); a least_client of 305 × 238 exceeds that and wins. Once shown, the
    // measured 2 px frame gives a 305 × 236 client for the plain case, while 305 × 238 keeps its
    // size and the outer frame grows to 309 × 242.
    form.SetOuterSize(QSize(309, 240), c.least_client);
    EXPECT_EQ(form.OuterSize(), QSize(309, 240));
    EXPECT_EQ(form.size(), c.client_before_show);
    form.show();
    const QMargins frame = form.windowHandle()->frameMargins();
    ASSERT_EQ(frame, QMargins(2, 2, 2, 2));
    EXPECT_EQ(form.frameGeometry().size(), c.frame_after_show);
    EXPECT_EQ(form.size(), c.frame_after_show.shrunkBy(frame));
    // Equal minimum and maximum sizes: the form's size is fixed.
    EXPECT_EQ(form.minimumSize(), form.maximumSize());
  }
}

TEST_F(FormsTest, APanelDrawsItsOuterBevelOnTheEdgeAndItsInnerOneInside) {
  using Bevel = forms::Panel::Bevel;
  const QColor face = QApplication::palette().color(QPalette::Window);
  const QColor light = QApplication::palette().color(QPalette::Light);
  const QColor dark = QApplication::palette().color(QPalette::Dark);
  // If light and dark were equal, a bevel drawn the wrong way round would pass unnoticed.
  ASSERT_NE(light, dark);
  struct Case {
    Bevel outer;
    Bevel inner;
    QColor outer_top_left, outer_bottom_right, inner_top_left, inner_bottom_right;
  };
  const Case cases[] = {
      {Bevel::kLowered, Bevel::kRaised, dark, light, light, dark},
      {Bevel::kRaised, Bevel::kLowered, light, dark, dark, light},
      {Bevel::kRaised, Bevel::kNone, light, dark, face, face},
  };
  for (const Case& c : cases) {
    forms::Form form;
    form.SetClientSize(60, 40);
    forms::Panel* panel = forms::MakePanel(&form, "Panel1", QRect(10, 5, 40, 30), c.outer, c.inner);
    EXPECT_EQ(panel->objectName(), "Panel1");
    const QImage shown = form.grab().toImage();
    // Sample the middle of each side, away from the corners.
    const auto at = [&shown](int x, int y) { return shown.pixel(10 + x, 5 + y); };
    // The panel spans x 10 to 49 and y 5 to 34 on the form. The outer bevel is its one-pixel edge
    // (offsets 0, and 39 or 29), the inner bevel the ring one pixel in (1, and 38 or 28), and
    // kNone leaves that ring in the face colour.
    EXPECT_EQ(at(0, 15), c.outer_top_left.rgb());       // left
    EXPECT_EQ(at(20, 0), c.outer_top_left.rgb());       // top
    EXPECT_EQ(at(39, 15), c.outer_bottom_right.rgb());  // right
    EXPECT_EQ(at(20, 29), c.outer_bottom_right.rgb());  // bottom
    EXPECT_EQ(at(1, 15), c.inner_top_left.rgb());
    EXPECT_EQ(at(20, 1), c.inner_top_left.rgb());
    EXPECT_EQ(at(38, 15), c.inner_bottom_right.rgb());
    EXPECT_EQ(at(20, 28), c.inner_bottom_right.rgb());
    EXPECT_EQ(at(20, 15), face.rgb());  // the inside in the colour of the form
  }
}

// The bundled picture must decode to 862 × 583 with a light left area. A few malformed bytes, the
// picture's first 200 bytes and a null pointer of size zero must each decode to a null image.
TEST_F(FormsTest, TheAboutPictureDecodesWithLibjpegAndGarbageDoesNot) {
  const QImage picture = forms::DecodeJpeg(assets::about_picture, assets::about_picture_size);
  ASSERT_FALSE(picture.isNull());
  EXPECT_EQ(picture.size(), QSize(862, 583));
  // The left part stays light so the credit lines printed over it can be read.
  EXPECT_GT(QColor(picture.pixel(40, 120)).lightness(), 200);

  const std::uint8_t garbage[] = {0xFF, 0xD8, 0xFF, 0x00, 0x12, 0x34};
  EXPECT_TRUE(forms::DecodeJpeg(garbage, sizeof garbage).isNull());
  EXPECT_TRUE(forms::DecodeJpeg(assets::about_picture, 200).isNull());  // cut short
  EXPECT_TRUE(forms::DecodeJpeg(nullptr, 0).isNull());

  forms::JpegImage image;
  // The widget is sized first, and the grab matches that size rather than the picture's 862 × 583,
  // so the picture is stretched to the control.
  image.resize(277, 157);
  EXPECT_TRUE(image.LoadJpeg(assets::about_picture, assets::about_picture_size));
  const QImage shown = image.grab().toImage();
  EXPECT_EQ(shown.size(), QSize(277, 157));  // stretched to the control
}

}  // namespace
}  // namespace vireo
