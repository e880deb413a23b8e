// The About box, laid out in pixels: a bevelled panel filled by the picture (stretched), the
// product name in red over it, seven credit lines in black, and the OK button.
#include "panel/about_box.h"

#include <QPushButton>
#include <array>

#include "assets/assets.h"
#include "platform/forms/application.h"
#include "platform/forms/jpeg_image.h"

namespace vireo::panel {

namespace {

constexpr std::array<const char*, 7> kCredits = {
    "Dynamic clamp:",
    "chemical and electrical",
    "synapses, HH currents,",
    "in real time on the",
    "Digidata 1200A board.",
    "The Vireo team",
    "nov/2000",
};

QLabel* OverPicture(QLabel* label, const QFont& font, const QColor& colour) {
  label->setFont(font);
  label->setAttribute(Qt::WA_TranslucentBackground);
  QPalette palette = label->palette();
  palette.setColor(QPalette::WindowText, colour);
  label->setPalette(palette);
  return label;
}

}  // namespace

AboutBox::AboutBox(const QString& product_name, int product_name_width, QWidget* parent)
    : forms::Form(parent) {
  setObjectName("AboutBox");
  SetCaption("About");
  setFont(forms::SansFontPx(11));
  SetOuterSize(QSize(309, 240));
  move(481, 358);

  // Bevelled as designed: lowered round the edge, raised just inside.
  forms::Panel* panel =
      forms::MakePanel(this, "Panel1", QRect(8, 8, 281, 161), forms::Panel::Bevel::kLowered,
                       forms::Panel::Bevel::kRaised);

  auto* icon = new forms::JpegImage(panel);
  icon->setObjectName("ProgramIcon");
  icon->setGeometry(2, 2, 277, 157);
  icon->LoadJpeg(assets::about_picture, assets::about_picture_size);

  OverPicture(
      forms::MakeLabel(panel, "ProductName", QRect(10, 10, product_name_width, 23), product_name),
      forms::SansFontPx(20, true), forms::clRed());
  for (std::size_t i = 0; i < kCredits.size(); ++i) {
    const int top = 38 + 16 * static_cast<int>(i);
    OverPicture(
        forms::MakeLabel(panel, QString("Label%1").arg(i + 1), QRect(5, top, 270, 16), kCredits[i]),
        forms::SansFontPx(13, true), QColor(0, 0, 0));
  }

  QPushButton* ok = forms::MakeButton(this, "OKBtn", QRect(112, 180, 75, 25), "&OK");
  forms::OnClick(ok, [this] { OKBtnClick(); });
}

void AboutBox::OKBtnClick() {
  close();
}

}  // namespace vireo::panel
