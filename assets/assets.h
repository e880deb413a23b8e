// Files compiled into the programs: the About box picture (an 862 x 583 JPEG).
#pragma once

#include <cstddef>
#include <cstdint>

namespace vireo::assets {

extern const std::uint8_t about_picture[];
extern const std::size_t about_picture_size;

}  // namespace vireo::assets
