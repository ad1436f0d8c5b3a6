// Start-up cost of the two screens' forms, with the program's fonts and
// style sheet installed as at start-up:
//   session  Ui_ScrSession::setupUi with its fifteen pages, then the first
//            paint of the 877 x 700 window (aim: under 100 ms)
//   login    Ui_ScrLogin::setupUi, then the first paint of the 780 x 680
//            window (aim: under 20 ms)
// The style sheet's first use is timed apart. Each figure gives the first run (cold caches, as at start-up) and the median
// and best of the runs after it, every run on a fresh window. Runs headless unless QT_QPA_PLATFORM says otherwise.
// Usage: bench_forms [runs]
#include "app/PeltoStartup.h"
#include "forms/ui_ScrLogin.h"
#include "forms/ui_ScrSession.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QMainWindow>
#include <QPixmap>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

// Builds a window, paints it once into a pixmap and returns the milliseconds.
template <class Ui>
double buildAndPaint()
{
    QElapsedTimer timer;
    timer.start();
    QMainWindow window;
    Ui ui;
    ui.setupUi(&window);
    QPixmap pixmap(window.size());
    window.render(&pixmap);
    const double ms = timer.nsecsElapsed() / 1e6;
    return ms;
}

void report(const char *name, const std::function<double()> &run, int runs, double aim)
{
    // The first run also loads glyphs and pictures, as at start-up.
    const double cold = run();
    std::vector<double> times;
    for (int i = 0; i < runs; ++i)
        times.push_back(run());
    std::sort(times.begin(), times.end());
    std::printf("%-8s first %7.2f ms  then median %7.2f ms, best %7.2f ms  (aim < %.0f ms, %d runs)\n", name, cold,
                times[times.size() / 2], times.front(), aim, runs);
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    Q_INIT_RESOURCE(pelto);
    PeltoStartup::loadFonts();
    QString sheet;
    if (!PeltoStartup::styleSheet(false, &sheet)) {
        std::fprintf(stderr, "no style sheet\n");
        return 1;
    }
    app.setStyleSheet(sheet);
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
    // The style sheet is parsed when the first widget is polished, whichever
    // screen that is; timed apart so that the forms' own figures stand alone.
    QElapsedTimer timer;
    timer.start();
    {
        QMainWindow first;
        QPixmap pixmap(first.size());
        first.render(&pixmap);
    }
    std::printf("%-8s first %7.2f ms  (parsing the style sheet at the first widget)\n", "sheet", timer.nsecsElapsed() / 1e6);
    // In the order of start-up: the login screen shows first.
    report("login", &buildAndPaint<Ui_ScrLogin>, runs, 20);
    report("session", &buildAndPaint<Ui_ScrSession>, runs, 100);
    return 0;
}
