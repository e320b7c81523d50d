// The yardstick for start-up: an empty Qt main window with a menu bar, built
// as the program is built, shown the same way.
#include <QApplication>
#include <QMainWindow>
#include <QMenuBar>

int main(int argc, char *argv[])
{
    QApplication application(argc, argv);
    QMainWindow window;
    window.menuBar()->addMenu(QStringLiteral("File"))->addAction(QStringLiteral("Exit"),
                                                                 &application, &QApplication::quit);
    window.resize(387, 361);
    window.show();
    return QApplication::exec();
}
