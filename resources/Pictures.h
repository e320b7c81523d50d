#pragma once

#include <QIcon>
#include <QList>
#include <QPixmap>

// The pictures compiled into the program.
namespace Pictures {

// The 245 flag pictures, 14 x 14; picture 111 is the question mark.
QList<QIcon> FlagImages();
// The seven 16 x 16 menu pictures, in menu-image order.
QList<QIcon> MenuImages();
// Button pictures 10001..10004; a null pixmap for any other number.
QPixmap ButtonPicture(int resourceId);
// The 48 x 48 globe.
QIcon ApplicationIcon();

} // namespace Pictures
