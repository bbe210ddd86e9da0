#pragma once

#include <QPixmap>

namespace common {

// The product logo of the Tillgrove Feed Mixer Interface: a mixer drum under the name, drawn at
// any size (the about box shows it 265 x 105).
QPixmap productLogo(int width = 265, int height = 105);

} // namespace common
