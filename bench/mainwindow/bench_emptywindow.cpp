// The floor of bench_startprogram: a Qt Widgets program that shows one empty
// window and does nothing else.
#include <QApplication>
#include <QWidget>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QWidget window;
    window.resize(400, 300);
    window.setWindowTitle(QStringLiteral("Empty"));
    window.show();
    return app.exec();
}
