// The window kit: forms, indicators, title panels and the factories that name and place
// every control.
#include "platform/forms/controls.h"

#include <QApplication>
#include <QEventLoop>
#include <QGuiApplication>
#include <QHideEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPalette>
#include <QScreen>
#include <QShowEvent>
#include <QTextBlock>
#include <QTimer>
#include <QWindow>

namespace vireo::forms {

QColor clYellow() {
  return QColor(255, 255, 0);
}
QColor clRed() {
  return QColor(255, 0, 0);
}
// Reads the application palette at call time; a colour already set does not follow later palette
// changes.
QColor clBtnFace() {
  return QApplication::palette().color(QPalette::Button);
}
QColor clWindow() {
  return QApplication::palette().color(QPalette::Base);
}

// Point size scales with the screen's DPI; SansFontPx below fixes pixels instead.
QFont SansFont(int point_size, bool bold) {
  QFont font(kSansFamily, point_size);
  font.setBold(bold);
  return font;
}

QFont SansFontPx(int pixel_height, bool bold) {
  QFont font(kSansFamily);
  font.setPixelSize(pixel_height);
  font.setBold(bold);
  return font;
}

namespace {

// A widget's palette is set as a whole, so it is copied, one role changed, and set back.
void SetBackground(QWidget& widget, QPalette::ColorRole role, const QColor& colour) {
  QPalette palette = widget.palette();
  palette.setColor(role, colour);
  widget.setPalette(palette);
}

}  // namespace

// Qt::Window makes the form a top-level window even when it has a parent. autoFillBackground makes
// the Window role colour actually paint.
Form::Form(QWidget* parent) : QWidget(parent, Qt::Window) {
  setAutoFillBackground(true);
  SetColour(clBtnFace());
  setFont(SansFont(8));
}

void Form::SetClientSize(int width, int height) {
  // Clearing the outer size switches off frame fitting in showEvent and MeasureFrame.
  outer_ = QSize();
  setFixedSize(width, height);
}

void Form::SetOuterSize(QSize outer, QSize least_client) {
  outer_ = outer;
  least_client_ = least_client;
  // The remembered frame is forgotten, so the next measured frame is applied even if it equals an
  // earlier one.
  fitted_frame_ = QMargins();
  FitToFrame(kClassicFrame);  // until the real frame is known
}

void Form::FitToFrame(QMargins frame) {
  // Worked example: outer 400x300 with the classic frame (4,23,4,4) gives a client area of
  // 392x273. With least_client 392x280, the client area becomes 392x280.
  const QSize client = outer_.shrunkBy(frame).expandedTo(least_client_);
  if (client != size()) setFixedSize(client);
  if (centred_) CentreOnDesktop();
}

void Form::MeasureFrame() {
  // The window manager adopts a new window in its own time, and frames it in one or more
  // steps; look until the frame holds still or the form has been up a second.
  const QWindow* window = windowHandle();
  // Returning here also ends the polling, for instance once the form is hidden.
  if (window == nullptr || outer_.isEmpty() || !isVisible()) return;
  const QMargins frame = window->frameMargins();
  // A null frame means the window manager has not framed the window yet, so it is ignored rather
  // than fitted.
  if (!frame.isNull() && frame != fitted_frame_) {
    fitted_frame_ = frame;
    FitToFrame(frame);
  }
  if (frame_polls_left_ > 0) {
    --frame_polls_left_;
    // 50 polls 20 ms apart give about a second. The timer is tied to `this`, so it cannot fire
    // after the form is destroyed.
    QTimer::singleShot(20, this, [this] { MeasureFrame(); });
  }
}

void Form::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Spontaneous shows come from the window system, such as restoring a minimised window; only an
  // explicit show() starts measuring.
  if (event->spontaneous() || outer_.isEmpty()) return;
  frame_polls_left_ = 50;
  MeasureFrame();
}

void Form::CentreOnDesktop() {
  // Set even when there is no screen, so a later FitToFrame still centres the form.
  centred_ = true;
  const QScreen* screen = QGuiApplication::primaryScreen();
  if (screen == nullptr) return;
  // What is on the screen: the client area and whatever frame is drawn round it so far.
  const QWindow* window = windowHandle();
  // Before the window has a native handle, only the client area is centred.
  QRect frame(QPoint(), size().grownBy(window != nullptr ? window->frameMargins() : QMargins()));
  frame.moveCenter(screen->availableGeometry().center());
  // For a top-level widget, move() positions the frame's top-left corner.
  move(frame.topLeft());
}

void Form::PlaceAt(QPoint frame_top_left) {
  centred_ = false;
  move(frame_top_left);
}

void Form::SetColour(const QColor& colour) {
  SetBackground(*this, QPalette::Window, colour);
}
QColor Form::Colour() const {
  return palette().color(QPalette::Window);
}

void Form::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  // Minimising hides the form spontaneously and emits nothing; hide() or close() emits Closed.
  if (!event->spontaneous()) emit Closed();
}

void ShowModal(Form& form) {
  QEventLoop loop;
  // Connected before show(), so a close during show() is not missed.
  QObject::connect(&form, &Form::Closed, &loop, &QEventLoop::quit);
  form.setWindowModality(Qt::ApplicationModal);
  form.show();
  form.activateWindow();
  // If the form was hidden during show(), Closed has already fired and exec() would never return.
  if (form.isVisible()) loop.exec();
}

Memo::Memo(QWidget* parent) : QPlainTextEdit(parent) {
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setLineWrapMode(QPlainTextEdit::NoWrap);
  document()->setDocumentMargin(1);
  SetColour(clWindow());
}

void Memo::Add(const QString& line) {
  appendPlainText(line);
}

void Memo::Write(const QString& line) {
  // Afterwards Lines() returns just this line, unless the line itself contains line breaks.
  Clear();
  Add(line);
}

QStringList Memo::Lines() const {
  QStringList lines;
  // An empty document yields no lines rather than one empty line.
  if (document()->isEmpty()) return lines;
  for (QTextBlock block = document()->begin(); block.isValid(); block = block.next()) {
    lines << block.text();
  }
  return lines;
}

void Memo::SetColour(const QColor& colour) {
  SetBackground(*this, QPalette::Base, colour);
  // The viewport paints the text area, so it needs the colour too.
  SetBackground(*viewport(), QPalette::Base, colour);
}

QColor Memo::Colour() const {
  return palette().color(QPalette::Base);
}

void Memo::RepaintNow() {
  // repaint() paints synchronously, whereas update() only schedules a paint.
  repaint();
  viewport()->repaint();
}

void Memo::mouseReleaseEvent(QMouseEvent* event) {
  QPlainTextEdit::mouseReleaseEvent(event);
  // The base handler runs first to keep selection handling. Only a left-button release inside the
  // viewport counts, so dragging out of the viewport is not a click.
  if (event->button() == Qt::LeftButton &&
      viewport()->rect().contains(event->position().toPoint())) {
    emit Clicked();
  }
}

Panel::Panel(QWidget* parent) : QWidget(parent) {}

void Panel::SetBevels(Bevel outer, Bevel inner) {
  outer_ = outer;
  inner_ = inner;
  update();
}

namespace {

void DrawBevel(QPainter& painter, const QRect& r, Panel::Bevel bevel, const QPalette& palette) {
  // QRect's right and bottom are the last pixel column and row, so each line lies on the edge
  // pixels of `r`.
  if (bevel == Panel::Bevel::kNone) return;
  const QColor light = palette.color(QPalette::Light);
  const QColor dark = palette.color(QPalette::Dark);
  const bool raised = bevel == Panel::Bevel::kRaised;
  painter.setPen(raised ? light : dark);
  painter.drawLine(r.topLeft(), r.topRight());
  painter.drawLine(r.topLeft(), r.bottomLeft());
  painter.setPen(raised ? dark : light);
  painter.drawLine(r.bottomLeft(), r.bottomRight());
  painter.drawLine(r.topRight(), r.bottomRight());
}

}  // namespace

void Panel::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  DrawBevel(painter, rect(), outer_, palette());
  // The inner bevel is inset one pixel, which keeps it just inside the outer one.
  DrawBevel(painter, rect().marginsRemoved(QMargins(1, 1, 1, 1)), inner_, palette());
}

TitlePanel::TitlePanel(QWidget* parent) : QLabel(parent) {
  setFrameStyle(QFrame::Panel | QFrame::Raised);
  setLineWidth(1);
  setAlignment(Qt::AlignCenter);
  setAutoFillBackground(true);
  QFont font(kMonoFamily, 14);
  font.setBold(true);
  setFont(font);
  QPalette palette = this->palette();
  // WindowText is the label's text colour.
  palette.setColor(QPalette::WindowText, clRed());
  setPalette(palette);
  SetColour(clBtnFace());
}

void TitlePanel::SetColour(const QColor& colour) {
  SetBackground(*this, QPalette::Window, colour);
}
QColor TitlePanel::Colour() const {
  return palette().color(QPalette::Window);
}

namespace {

template <class Control>
Control* Place(Control* control, const QString& name, const QRect& rect) {
  control->setObjectName(name);
  control->setGeometry(rect);
  return control;
}

}  // namespace

QLineEdit* MakeEdit(QWidget* parent, const QString& name, const QRect& rect, const QString& text) {
  return Place(new QLineEdit(text, parent), name, rect);
}

Memo* MakeMemo(QWidget* parent, const QString& name, const QRect& rect) {
  return Place(new Memo(parent), name, rect);
}

QPushButton* MakeButton(QWidget* parent, const QString& name, const QRect& rect,
                        const QString& caption) {
  return Place(new QPushButton(caption, parent), name, rect);
}

TitlePanel* MakeTitlePanel(QWidget* parent, const QString& name, const QRect& rect,
                           const QString& caption) {
  auto* panel = Place(new TitlePanel(parent), name, rect);
  panel->setText(caption);
  return panel;
}

QLabel* MakeLabel(QWidget* parent, const QString& name, const QRect& rect, const QString& caption) {
  return Place(new QLabel(caption, parent), name, rect);
}

Panel* MakePanel(QWidget* parent, const QString& name, const QRect& rect, Panel::Bevel outer,
                 Panel::Bevel inner) {
  auto* panel = Place(new Panel(parent), name, rect);
  panel->SetBevels(outer, inner);
  return panel;
}

QFrame* MakeBevel(QWidget* parent, const QString& name, const QRect& rect) {
  auto* bevel = Place(new QFrame(parent), name, rect);
  bevel->setFrameStyle(QFrame::Box | QFrame::Sunken);
  // lower() puts the groove beneath every sibling created so far; siblings created later stack
  // above it anyway.
  bevel->lower();
  return bevel;
}

}  // namespace vireo::forms
