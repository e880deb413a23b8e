// Draws the About box picture (862 x 583): a neuron with its dendritic tree on a pale field,
// a recorded membrane potential with a burst of spikes underneath, and the clamp's command
// current mirrored below it. Writes it as a JPEG through libjpeg:
//   make_about_picture <out.jpg>
// Run once by hand; the result is committed as about_picture.jpg and compiled into the
// programs. The left part stays light, because the About box prints its credit lines there.
#include <jpeglib.h>

#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <cmath>
#include <cstdio>
#include <random>
#include <vector>

namespace {

constexpr int kWidth = 862;
constexpr int kHeight = 583;

void Branch(QPainter& p, QPointF from, double angle, double length, double width, int depth,
            std::mt19937& rng) {
  if (depth == 0 || length < 6) return;
  std::uniform_real_distribution<double> jitter(-0.35, 0.35);
  const QPointF to = from + QPointF(std::cos(angle) * length, std::sin(angle) * length);
  const QPointF bend =
      (from + to) / 2 + QPointF(jitter(rng) * length * 0.3, jitter(rng) * length * 0.3);
  QPainterPath path(from);
  path.quadTo(bend, to);
  p.setPen(QPen(QColor(104, 72, 150), width, Qt::SolidLine, Qt::RoundCap));
  p.drawPath(path);
  Branch(p, to, angle - 0.45 + jitter(rng), length * 0.72, width * 0.7, depth - 1, rng);
  Branch(p, to, angle + 0.45 + jitter(rng), length * 0.68, width * 0.7, depth - 1, rng);
}

// A membrane potential in pixels: slow oscillation, a burst of spikes on each crest.
double Potential(double x) {
  const double phase = std::fmod(x, 290.0) / 290.0;
  double v = 12.0 * std::sin(2 * M_PI * phase);
  if (phase > 0.12 && phase < 0.38) {
    const double local = std::fmod(x, 16.0);
    if (local < 3.0)
      v += 55.0 * (1.0 - std::abs(local - 1.5) / 1.5);
    else if (local < 7.0)
      v -= 10.0 * (1.0 - (local - 3.0) / 4.0);
  }
  return v;
}

bool WriteJpeg(const QImage& image, const char* path) {
  std::FILE* file = std::fopen(path, "wb");
  if (file == nullptr) return false;
  jpeg_compress_struct info{};
  jpeg_error_mgr errors{};
  info.err = jpeg_std_error(&errors);
  jpeg_create_compress(&info);
  jpeg_stdio_dest(&info, file);
  info.image_width = static_cast<JDIMENSION>(image.width());
  info.image_height = static_cast<JDIMENSION>(image.height());
  info.input_components = 3;
  info.in_color_space = JCS_RGB;
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, 88, TRUE);
  jpeg_start_compress(&info, TRUE);
  const QImage rgb = image.convertToFormat(QImage::Format_RGB888);
  while (info.next_scanline < info.image_height) {
    JSAMPROW row = const_cast<JSAMPROW>(rgb.constScanLine(static_cast<int>(info.next_scanline)));
    jpeg_write_scanlines(&info, &row, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  return std::fclose(file) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <out.jpg>\n", argv[0]);
    return 2;
  }
  QGuiApplication app(argc, argv);
  QImage image(kWidth, kHeight, QImage::Format_RGB32);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);

  QLinearGradient sky(0, 0, kWidth, kHeight);
  sky.setColorAt(0.0, QColor(250, 247, 236));
  sky.setColorAt(0.55, QColor(236, 242, 246));
  sky.setColorAt(1.0, QColor(196, 220, 238));
  p.fillRect(image.rect(), sky);

  // Faint grid, as on the oscilloscope beside the rig.
  p.setPen(QPen(QColor(200, 212, 224), 1));
  for (int x = 0; x < kWidth; x += 43) p.drawLine(x, 400, x, kHeight);
  for (int y = 400; y < kHeight; y += 30) p.drawLine(0, y, kWidth, y);

  // The neuron: dendritic tree, soma, axon running down to the traces.
  std::mt19937 rng(1117);
  const QPointF soma(655, 205);
  for (int i = 0; i < 7; ++i) {
    Branch(p, soma, -M_PI / 2 + (i - 3) * 0.55, 70, 9, 5, rng);
  }
  QPainterPath axon(soma);
  axon.cubicTo(QPointF(640, 300), QPointF(700, 340), QPointF(610, 420));
  p.setPen(QPen(QColor(104, 72, 150), 6, Qt::SolidLine, Qt::RoundCap));
  p.drawPath(axon);
  QRadialGradient body(soma, 46, soma - QPointF(12, 14));
  body.setColorAt(0.0, QColor(214, 190, 245));
  body.setColorAt(1.0, QColor(96, 60, 146));
  p.setPen(Qt::NoPen);
  p.setBrush(body);
  p.drawEllipse(soma, 44, 38);
  p.setBrush(QColor(60, 30, 96));
  p.drawEllipse(soma + QPointF(6, 4), 11, 10);

  // The electrode that records it and injects the command.
  p.setPen(QPen(QColor(90, 90, 90), 3));
  p.drawLine(QPointF(800, 40), soma + QPointF(30, -22));

  // Membrane potential (upper trace) and the command current (lower trace).
  QPainterPath trace;
  QPainterPath command;
  for (int x = 0; x <= kWidth; ++x) {
    const double v = Potential(x);
    const QPointF pv(x, 470 - v);
    const QPointF pc(x, 548 + 0.25 * v);
    if (x == 0) {
      trace.moveTo(pv);
      command.moveTo(pc);
    } else {
      trace.lineTo(pv);
      command.lineTo(pc);
    }
  }
  p.setBrush(Qt::NoBrush);
  p.setPen(QPen(QColor(20, 110, 120), 2.2));
  p.drawPath(trace);
  p.setPen(QPen(QColor(200, 80, 40), 1.6));
  p.drawPath(command);
  p.end();

  return WriteJpeg(image, argv[1]) ? 0 : 1;
}
