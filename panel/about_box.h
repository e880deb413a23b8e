// The About box: a small form with our picture, the program's name and the credit lines,
// closed with OK or the window's own close button. Created once, hidden, at start-up.
#pragma once

#include <QString>

#include "platform/forms/controls.h"

namespace vireo::panel {

class AboutBox : public forms::Form {
 public:
  // `product_name` is the title printed over the picture, e.g. "VIREO4 V1.1", in a label
  // `product_name_width` pixels wide.
  AboutBox(const QString& product_name, int product_name_width, QWidget* parent = nullptr);
  void OKBtnClick();
};

}  // namespace vireo::panel
