#include "platform/SaveFile.h"

#include "platform/Errors.h"

#include <QSaveFile>

#include <cerrno>
#include <unistd.h>

void WriteFileWhole(const QString &fileName, const QByteArray &bytes)
{
    const auto fail = [&fileName] {
        throw EWriteError(QStringLiteral("Unable to write to %1").arg(fileName));
    };

    QSaveFile file(fileName);
    // A file the user may write in a folder that takes no new file is written
    // in place; everywhere else a temporary file replaces it whole.
    file.setDirectWriteFallback(true);
    // Unbuffered, so that a byte that does not reach the file fails the write
    // here: a buffered write fails only inside commit(), which then still
    // puts the short file in place.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        fail();
    if (file.write(bytes) != bytes.size())
        fail(); // the destructor throws the temporary file away
    // Some file systems report a lost write only when asked to sync; one
    // that cannot sync at all is no failure.
    if (::fsync(file.handle()) != 0 && errno != EINVAL && errno != EROFS)
        fail();
    if (!file.commit())
        fail();
}

QByteArray WithCrLf(const QByteArray &text)
{
    QByteArray out;
    out.reserve(text.size() + text.count('\n'));
    for (char c : text) {
        if (c == '\n')
            out.append('\r');
        out.append(c);
    }
    return out;
}
