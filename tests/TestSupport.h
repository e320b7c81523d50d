#pragma once

// Small helpers shared by the GUI tests.

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

namespace TestSupport {

// Runs `answer` on the next modal dialog that opens, once it is shown. Use it
// before the call that opens the dialog; it fails the test on timeout by
// leaving the dialog open (the caller's QTRY_ checks will then fail).
inline void WhenModal(std::function<void(QWidget *)> answer, int timeoutMs = 5000)
{
    auto *timer = new QTimer;
    auto elapsed = std::make_shared<int>(0);
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [timer, elapsed, answer, timeoutMs] {
        QWidget *modal = QApplication::activeModalWidget();
        if (modal && modal->isVisible()) {
            timer->stop();
            timer->deleteLater();
            answer(modal);
            return;
        }
        *elapsed += 10;
        if (*elapsed > timeoutMs) {
            timer->stop();
            timer->deleteLater();
        }
    });
    timer->start();
}

inline QByteArray ReadAll(const QString &fileName)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray("<missing>");
    return file.readAll();
}

inline bool WriteAll(const QString &fileName, const QByteArray &bytes)
{
    QFile file(fileName);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// A small file system of its own that a test fills up, so that writes fail
// with ENOSPC the way they do on a full disk. Mounting needs root: check
// Mounted() and skip with Why() otherwise.
class TFullDisk
{
public:
    TFullDisk()
    {
        if (!FDir.isValid()) {
            FWhy = QStringLiteral("no temporary folder");
            return;
        }
        if (::geteuid() != 0) {
            FWhy = QStringLiteral("mounting a small file system needs root; run the tests as root to check full-disk writes");
            return;
        }
        const QByteArray path = QFile::encodeName(FDir.path());
        if (::mount("tmpfs", path.constData(), "tmpfs", 0, "size=256k,mode=0777") != 0) {
            FWhy = QStringLiteral("cannot mount a tmpfs here: ") + QString::fromLocal8Bit(strerror(errno));
            return;
        }
        FMounted = true;
    }

    ~TFullDisk()
    {
        if (FMounted)
            ::umount2(QFile::encodeName(FDir.path()).constData(), MNT_DETACH);
    }

    bool Mounted() const { return FMounted; }
    const QString &Why() const { return FWhy; }
    QString FilePath(const QString &name) const { return FDir.filePath(name); }

    // Takes every free block; true when the file system is full.
    bool Fill()
    {
        const int fd = ::open(QFile::encodeName(FilePath(QStringLiteral(".filler"))).constData(),
                              O_WRONLY | O_CREAT | O_APPEND, 0600);
        if (fd < 0)
            return false;
        const QByteArray block(4096, 'x');
        while (::write(fd, block.constData(), size_t(block.size())) > 0) {
        }
        // Whatever is left is smaller than a block: take it byte by byte.
        while (::write(fd, "x", 1) == 1) {
        }
        const bool full = errno == ENOSPC;
        ::close(fd);
        return full;
    }

private:
    QTemporaryDir FDir;
    QString FWhy;
    bool FMounted = false;
};

} // namespace TestSupport
