#pragma once

#include <QString>

// Opens a web page or a mailto: link with the desktop's default program.
// Whether anything could open it is not reported.
void ShellOpen(const QString &url);
