// A picture control showing a JPEG, decoded with libjpeg and stretched to the control.
#pragma once

#include <QImage>
#include <QWidget>
#include <cstddef>
#include <cstdint>

namespace vireo::forms {

// Decodes a baseline or progressive JPEG (greyscale or colour) held in memory. Returns a null
// image when the data is not a JPEG libjpeg can read.
QImage DecodeJpeg(const std::uint8_t* data, std::size_t size);

class JpegImage : public QWidget {
 public:
  explicit JpegImage(QWidget* parent = nullptr);
  // Returns false (and shows nothing) when the data does not decode.
  bool LoadJpeg(const std::uint8_t* bytes, std::size_t size);
  const QImage& Picture() const { return picture_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QImage picture_;
};

}  // namespace vireo::forms
