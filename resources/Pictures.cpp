#include "resources/Pictures.h"

namespace Pictures {
QList<QIcon> FlagImages() { return QList<QIcon>(245); }
QList<QIcon> MenuImages() { return QList<QIcon>(7); }
QPixmap ButtonPicture(int) { return {}; }
QIcon ApplicationIcon() { return {}; }
}
