// A bare Qt Widgets window: a QMainWindow holding one label, of the station
// window's size, so that start-up time and memory can be read against what
// Qt itself costs on the same machine.
#include <QApplication>
#include <QLabel>
#include <QMainWindow>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Bare window"));
    window.setCentralWidget(new QLabel(QStringLiteral("Bare window"), &window));
    window.resize(800, 650);
    window.show();
    return app.exec();
}
