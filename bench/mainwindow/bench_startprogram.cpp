// How long the real `pelto` program takes from its exec to its login window
// on the X display, against a Qt Widgets program that shows one empty window
// (bench_emptywindow, the floor) in the same run. Both are started the same
// way, each run in a fresh home; a window counts as shown when the X server
// maps it (no window manager: the programs map their windows themselves).
// The program waits 500 ms on purpose at start; that wait is taken off.
//
// Prints per run both figures; then the medians and the ratio.
// Target: the program, less its 500 ms wait, at most 2x the floor.
// Usage: DISPLAY=:NN bench_startprogram [runs]   (e.g. under Xvfb)

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdio>
#include <poll.h>
#include <vector>

namespace {

constexpr double programWaitMs = 500;

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Milliseconds from exec of `program` to the first top-level window it
// maps, or -1.
double timeToWindow(const QString &program)
{
    int screenNumber = 0;
    xcb_connection_t *connection = xcb_connect(nullptr, &screenNumber);
    if (xcb_connection_has_error(connection)) {
        xcb_disconnect(connection);
        return -1;
    }
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
    for (int i = 0; i < screenNumber; ++i)
        xcb_screen_next(&screens);
    const xcb_window_t root = screens.data->root;
    const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_request_check(connection, xcb_change_window_attributes_checked(connection, root, XCB_CW_EVENT_MASK, &mask));

    QTemporaryDir home;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home.path());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral(".config")));
    env.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral(".local/share")));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), home.filePath(QStringLiteral(".cache")));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.filePath(QStringLiteral("run")));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    QDir().mkpath(home.filePath(QStringLiteral("run")));
    QFile::setPermissions(home.filePath(QStringLiteral("run")),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QProcess process;
    process.setProcessEnvironment(env);
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QElapsedTimer timer;
    timer.start();
    process.start(program, QStringList());
    double shown = -1;
    const int fd = xcb_get_file_descriptor(connection);
    while (shown < 0 && timer.elapsed() < 30000) {
        while (xcb_generic_event_t *event = xcb_poll_for_event(connection)) {
            if ((event->response_type & 0x7f) == XCB_MAP_NOTIFY) {
                const auto *map = reinterpret_cast<xcb_map_notify_event_t *>(event);
                if (map->event == root && !map->override_redirect && shown < 0)
                    shown = timer.nsecsElapsed() / 1e6;
            }
            free(event);
        }
        if (shown >= 0 || xcb_connection_has_error(connection))
            break;
        pollfd wait{fd, POLLIN, 0};
        poll(&wait, 1, 100);
    }
    process.kill();
    process.waitForFinished(5000);
    xcb_disconnect(connection);
    return shown;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        std::printf("needs an X display (DISPLAY), e.g. Xvfb\n");
        return 1;
    }
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 5;
    const QString dir = QCoreApplication::applicationDirPath();
    const QString floorProgram = dir + QStringLiteral("/bench_emptywindow");
    const QString program = QStringLiteral(PELTO_PROGRAM);
    // One unmeasured start of each: the files they load are in the page cache.
    timeToWindow(floorProgram);
    timeToWindow(program);
    std::vector<double> floors;
    std::vector<double> starts;
    std::printf("exec to the first window shown (%d runs, each program in a fresh home)\n", runs);
    for (int i = 0; i < runs; ++i) {
        const double floor = timeToWindow(floorProgram);
        const double start = timeToWindow(program);
        if (floor < 0 || start < 0) {
            std::printf("run %d: a window did not come (floor %.1f, pelto %.1f)\n", i + 1, floor, start);
            return 1;
        }
        floors.push_back(floor);
        starts.push_back(start - programWaitMs);
        std::printf("run %d: empty window %7.1f ms, pelto login window %7.1f ms less the 500 ms wait\n", i + 1, floor,
                    start - programWaitMs);
    }
    const double floor = median(floors);
    const double start = median(starts);
    const double ratio = start / floor;
    std::printf("min/median/max: empty window %.1f/%.1f/%.1f ms, pelto %.1f/%.1f/%.1f ms less the wait\n",
                *std::min_element(floors.begin(), floors.end()), floor,
                *std::max_element(floors.begin(), floors.end()), *std::min_element(starts.begin(), starts.end()),
                start, *std::max_element(starts.begin(), starts.end()));
    std::printf("start: ratio %.2fx the empty window (target <= 2x): %s\n", ratio, ratio <= 2.0 ? "met" : "NOT MET");
    return 0;
}
