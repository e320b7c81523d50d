/*
 * Passes the link text to the desktop as a QUrl and ignores whatever openUrl returns.
 */
#include "platform/Shell.h"

#include <QDesktopServices>
#include <QUrl>

void ShellOpen(const QString &url)
{
    QDesktopServices::openUrl(QUrl(url));
}
