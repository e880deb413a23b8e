// The window kit of the panels: a small set of Qt 6 widgets that behave like the controls the
// rig's operators know (form, edit, indicator memo, button, element title panel, label,
// bevel) plus the panel colours and modal display of a second form.
//
// Every control is created with its panel name as Qt object name, so a test (or a debugger)
// finds it with findChild<...>("C0_1_G_syn").
#pragma once

#include <QColor>
#include <QFont>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QMargins>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRect>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QWidget>

namespace vireo::forms {

// The panel colours. clYellow and clRed are fixed; clBtnFace and clWindow follow the
// desktop's palette (button face and text-field background).
QColor clYellow();
QColor clRed();
QColor clBtnFace();
QColor clWindow();

// Stand-ins for the fonts the panels were designed with: MS Sans Serif and Courier New are
// not on a Linux desktop; Liberation has fonts with the same metrics.
inline constexpr const char* kSansFamily = "Liberation Sans";
inline constexpr const char* kMonoFamily = "Liberation Mono";
QFont SansFont(int point_size, bool bold = false);
// Character height in pixels, as the form designer gives it.
QFont SansFontPx(int pixel_height, bool bold = false);

// The frame a classic window border draws round a form where no window manager draws one:
// 4-pixel sizing borders and a 19-pixel caption.
inline constexpr QMargins kClassicFrame(4, 23, 4, 4);

// A top-level form: caption, size, centred on the desktop, background colour, default font.
// Emits Closed when it is closed or hidden, which ends a modal display.
//
// A form is designed by its outer size, frame included (SetOuterSize): the client area is
// what the window manager's frame leaves of it, read once the form is shown, or what a
// classic frame would leave where nothing draws one. SetClientSize fixes the client area
// itself instead.
class Form : public QWidget {
  Q_OBJECT
 public:
  explicit Form(QWidget* parent = nullptr);
  void SetCaption(const QString& caption) { setWindowTitle(caption); }
  void SetClientSize(int width, int height);
  // `least_client`: the client area never gets smaller than this, whatever the frame takes
  // (the controls stay on the window under a heavy frame).
  void SetOuterSize(QSize outer, QSize least_client = QSize());
  // The designed outer size; empty for a form sized by its client area.
  QSize OuterSize() const { return outer_; }
  // Centres the frame on the desktop, now and whenever the frame is measured anew.
  void CentreOnDesktop();
  // Puts the frame's top-left corner there and stops centring: the form has been placed
  // deliberately (beside other windows), and a frame measured later must not undo that.
  void PlaceAt(QPoint frame_top_left);
  void SetColour(const QColor& colour);
  QColor Colour() const;

 signals:
  void Closed();

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  void FitToFrame(QMargins frame);
  void MeasureFrame();

  QSize outer_;
  QSize least_client_;
  QMargins fitted_frame_;
  bool centred_ = false;
  int frame_polls_left_ = 0;
};

// Shows `form` modally and returns when it is closed. The rest of the application takes no
// input meanwhile; loop threads go on.
void ShowModal(Form& form);

// An indicator: a memo field the program writes line by line. It is deliberately not
// read-only: it takes focus and keystrokes, which change only what it displays. A click
// emits Clicked.
class Memo : public QPlainTextEdit {
  Q_OBJECT
 public:
  explicit Memo(QWidget* parent = nullptr);
  void Clear() { clear(); }
  void Add(const QString& line);
  // Clears, then adds the one line.
  void Write(const QString& line);
  QStringList Lines() const;
  void SetColour(const QColor& colour);
  QColor Colour() const;
  // Paints now, so a change shows before a blocking call that follows (the warning tones).
  void RepaintNow();

 signals:
  void Clicked();

 protected:
  void mouseReleaseEvent(QMouseEvent* event) override;
};

// A panel: a plain area in the colour of its parent, framed by up to two 1-pixel bevels, the
// outer one on its edge and the inner one just inside it. A raised bevel is light on its top
// and left sides and dark on the others; a lowered one the reverse. Children sit inside.
class Panel : public QWidget {
 public:
  enum class Bevel { kNone, kLowered, kRaised };
  explicit Panel(QWidget* parent = nullptr);
  void SetBevels(Bevel outer, Bevel inner);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  Bevel outer_ = Bevel::kRaised;
  Bevel inner_ = Bevel::kNone;
};

// The title bar of an element block: caption in bold red monospace, background colour that
// says whether the element runs in the loop.
class TitlePanel : public QLabel {
 public:
  explicit TitlePanel(QWidget* parent = nullptr);
  void SetColour(const QColor& colour);
  QColor Colour() const;
};

// Factories: create the control as a child of `parent`, name it, place it.
QLineEdit* MakeEdit(QWidget* parent, const QString& name, const QRect& rect, const QString& text);
Memo* MakeMemo(QWidget* parent, const QString& name, const QRect& rect);
QPushButton* MakeButton(QWidget* parent, const QString& name, const QRect& rect,
                        const QString& caption);
TitlePanel* MakeTitlePanel(QWidget* parent, const QString& name, const QRect& rect,
                           const QString& caption);
QLabel* MakeLabel(QWidget* parent, const QString& name, const QRect& rect, const QString& caption);
Panel* MakePanel(QWidget* parent, const QString& name, const QRect& rect, Panel::Bevel outer,
                 Panel::Bevel inner);
// A groove around a group of controls, drawn behind them.
QFrame* MakeBevel(QWidget* parent, const QString& name, const QRect& rect);

}  // namespace vireo::forms
