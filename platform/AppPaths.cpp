#include "platform/AppPaths.h"

#include <QCoreApplication>

QString ExeDir()
{
    return QCoreApplication::applicationDirPath();
}

QString FileInDir(const QString &dir, const QString &name)
{
    return dir + QLatin1Char('/') + name;
}
