// The window kit: forms, indicators, title panels and the factories that name and place
// every control.
#include "platform/forms/controls.h"

#include <QApplication>
#include <QEventLoop>
#include <QGuiApplication>
#include <QHideEvent>
#include <QMouseEvent>
#include <QPalette>
#include <QScreen>
#include <QTextBlock>

namespace vireo::forms {

QColor clYellow() {
  return QColor(255, 255, 0);
}
QColor clRed() {
  return QColor(255, 0, 0);
}
QColor clBtnFace() {
  return QApplication::palette().color(QPalette::Button);
}
QColor clWindow() {
  return QApplication::palette().color(QPalette::Base);
}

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

void SetBackground(QWidget& widget, QPalette::ColorRole role, const QColor& colour) {
  QPalette palette = widget.palette();
  palette.setColor(role, colour);
  widget.setPalette(palette);
}

}  // namespace

Form::Form(QWidget* parent) : QWidget(parent, Qt::Window) {
  setAutoFillBackground(true);
  SetColour(clBtnFace());
  setFont(SansFont(8));
}

void Form::CentreOnDesktop() {
  const QScreen* screen = QGuiApplication::primaryScreen();
  if (screen == nullptr) return;
  QRect frame = frameGeometry();
  frame.moveCenter(screen->availableGeometry().center());
  move(frame.topLeft());
}

void Form::SetColour(const QColor& colour) {
  SetBackground(*this, QPalette::Window, colour);
}
QColor Form::Colour() const {
  return palette().color(QPalette::Window);
}

void Form::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  if (!event->spontaneous()) emit Closed();
}

void ShowModal(Form& form) {
  QEventLoop loop;
  QObject::connect(&form, &Form::Closed, &loop, &QEventLoop::quit);
  form.setWindowModality(Qt::ApplicationModal);
  form.show();
  form.activateWindow();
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
  Clear();
  Add(line);
}

QStringList Memo::Lines() const {
  QStringList lines;
  if (document()->isEmpty()) return lines;
  for (QTextBlock block = document()->begin(); block.isValid(); block = block.next()) {
    lines << block.text();
  }
  return lines;
}

void Memo::SetColour(const QColor& colour) {
  SetBackground(*this, QPalette::Base, colour);
  SetBackground(*viewport(), QPalette::Base, colour);
}

QColor Memo::Colour() const {
  return palette().color(QPalette::Base);
}

void Memo::RepaintNow() {
  repaint();
  viewport()->repaint();
}

void Memo::mouseReleaseEvent(QMouseEvent* event) {
  QPlainTextEdit::mouseReleaseEvent(event);
  if (event->button() == Qt::LeftButton &&
      viewport()->rect().contains(event->position().toPoint())) {
    emit Clicked();
  }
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

QFrame* MakeBevel(QWidget* parent, const QString& name, const QRect& rect) {
  auto* bevel = Place(new QFrame(parent), name, rect);
  bevel->setFrameStyle(QFrame::Box | QFrame::Sunken);
  bevel->lower();
  return bevel;
}

}  // namespace vireo::forms
