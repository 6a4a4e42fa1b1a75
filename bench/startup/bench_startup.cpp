// Start-up to the painted main window, against a bare Qt frame (a QMainWindow with a QMdiArea)
// in the same run, on an X server (Xvfb) the benchmark starts itself with no window manager.
// Neither program is changed for it: the benchmark watches the screen. A first run of each
// learns the colour its window's centre settles on; a timed run lasts from the start of the
// process until that colour is on the screen, and the peak memory is the process's own high
// mark at that moment. The runs alternate and the medians are compared. A third program, the
// bare frame with the widgets Halvoren's first frame shows (menus, toolbar pictures, status
// texts), is measured beside them without a target: it tells what those widgets cost in any
// program from what Halvoren adds to them.
//   halvoren_bench_startup [runs]
#include "BenchSupport.h"
#include "ProgramSession.h"
#include "TestSupport.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>

#include <xcb/xcb.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>

namespace {

// A reply of libxcb, freed with free() as the library asks.
template <typename Reply> using ReplyPtr = std::unique_ptr<Reply, decltype(&std::free)>;

template <typename Reply> ReplyPtr<Reply> owned(Reply* reply)
{
    return ReplyPtr<Reply>(reply, &std::free);
}

// The screen of the benchmark's own X server, as the programs draw on it.
class Screen
{
public:
    explicit Screen(const QByteArray& display)
        : m_connection(xcb_connect(display.constData(), nullptr))
    {
        if (xcb_connection_has_error(m_connection) == 0) {
            m_root = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data->root;
        }
    }
    ~Screen() { xcb_disconnect(m_connection); }
    Screen(const Screen&) = delete;
    Screen& operator=(const Screen&) = delete;

    bool connected() const { return m_root != 0; }

    // The colour at the centre of the first large top-level window shown, if there is one.
    std::optional<quint32> windowCentre() const
    {
        const auto tree = owned(
            xcb_query_tree_reply(m_connection, xcb_query_tree(m_connection, m_root), nullptr));
        if (!tree) {
            return std::nullopt;
        }
        const xcb_window_t* children = xcb_query_tree_children(tree.get());
        for (int i = 0; i < xcb_query_tree_children_length(tree.get()); ++i) {
            const auto attributes = owned(xcb_get_window_attributes_reply(
                m_connection, xcb_get_window_attributes(m_connection, children[i]), nullptr));
            if (!attributes || attributes->map_state != XCB_MAP_STATE_VIEWABLE ||
                attributes->_class != XCB_WINDOW_CLASS_INPUT_OUTPUT) {
                continue;
            }
            const auto geometry = owned(xcb_get_geometry_reply(
                m_connection, xcb_get_geometry(m_connection, children[i]), nullptr));
            if (!geometry || geometry->width < 100 || geometry->height < 100) {
                continue; // a tooltip or a menu, not a main window
            }
            return pixel(geometry->x + geometry->width / 2, geometry->y + geometry->height / 2);
        }
        return std::nullopt;
    }

private:
    // Read from the root, so what counts is what is on the screen.
    std::optional<quint32> pixel(int x, int y) const
    {
        const auto image = owned(xcb_get_image_reply(
            m_connection,
            xcb_get_image(m_connection, XCB_IMAGE_FORMAT_Z_PIXMAP, m_root, static_cast<int16_t>(x),
                          static_cast<int16_t>(y), 1, 1, ~0U),
            nullptr));
        if (!image || xcb_get_image_data_length(image.get()) < 4) {
            return std::nullopt;
        }
        const uint8_t* data = xcb_get_image_data(image.get());
        return quint32(data[0]) | quint32(data[1]) << 8 | quint32(data[2]) << 16;
    }

    xcb_connection_t* m_connection;
    xcb_window_t m_root = 0;
};

struct Run
{
    double seconds = 0;
    double peak = 0;
};

// Runs a program until the centre of its window shows what ends the wait: the colour given, or
// (with none) any colour that stays the same for a second. Answers the colour and the run.
std::optional<std::pair<quint32, Run>> runUntilPainted(const Screen& screen, const QString& program,
                                                       std::optional<quint32> painted)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.setStandardOutputFile(QProcess::nullDevice());
    QElapsedTimer clock;
    clock.start();
    process.start(program, {});
    if (!process.waitForStarted(10000)) {
        return std::nullopt;
    }
    std::optional<std::pair<quint32, Run>> result;
    std::optional<quint32> last;
    QElapsedTimer steady;
    while (clock.elapsed() < 20000 && process.state() == QProcess::Running) {
        const std::optional<quint32> centre = screen.windowCentre();
        if (centre && painted && *centre == *painted) {
            result = {{*centre,
                       {double(clock.nsecsElapsed()) / 1e9,
                        Bench::peakResidentBytes(process.processId())}}};
            break;
        }
        if (!painted && centre) {
            if (centre != last) {
                last = centre;
                steady.start();
            } else if (steady.elapsed() > 1000) {
                result = {{*centre, {}}};
                break;
            }
            QThread::msleep(10);
        }
    }
    process.kill();
    process.waitForFinished(10000);
    return result;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 9;

    const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
    if (xvfb.isEmpty()) {
        std::fprintf(stderr, "Xvfb is needed\n");
        return 1;
    }
    // The server picks a free display and writes its number to the descriptor given; a black
    // root tells an unpainted window from a painted one.
    QProcess server;
    server.start(xvfb,
                 {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-br"),
                  QStringLiteral("-screen"), QStringLiteral("0"), QStringLiteral("1280x1024x24"),
                  QStringLiteral("-nolisten"), QStringLiteral("tcp")});
    QByteArray display;
    while (display.isEmpty() && server.waitForReadyRead(15000)) {
        display = server.readAllStandardOutput().trimmed();
    }
    if (display.isEmpty()) {
        std::fprintf(stderr, "Xvfb did not start\n");
        return 1;
    }
    display.prepend(':');
    qputenv("DISPLAY", display);
    qputenv("QT_QPA_PLATFORM", "xcb");
    const Screen screen(display);
    if (!screen.connected()) {
        std::fprintf(stderr, "no connection to the X server\n");
        return 1;
    }

    // Settings and a default database of the benchmark's own, which the programs inherit.
    const TestSupport::Sandbox sandbox;
    TestSupport::storeDefaultDatabase(sandbox, TestSupport::namedRows(100));

    const QStringList programs{QStringLiteral(HALVOREN_PROGRAM),
                               QStringLiteral(HALVOREN_BARE_FRAME),
                               QStringLiteral(HALVOREN_WIDGETS_FRAME)};
    std::vector<quint32> painted;
    for (const QString& program : programs) {
        const auto learnt = runUntilPainted(screen, program, std::nullopt);
        if (!learnt) {
            std::fprintf(stderr, "%s showed no window\n", qPrintable(program));
            return 1;
        }
        painted.push_back(learnt->first);
    }
    std::vector<std::vector<double>> times(std::size_t(programs.size()));
    std::vector<std::vector<double>> peaks(std::size_t(programs.size()));
    for (int run = 0; run < runs; ++run) {
        for (int i = 0; i < int(programs.size()); ++i) {
            const auto timed = runUntilPainted(screen, programs.at(i), painted[std::size_t(i)]);
            if (!timed) {
                std::fprintf(stderr, "%s was not painted\n", qPrintable(programs.at(i)));
                return 1;
            }
            times[std::size_t(i)].push_back(timed->second.seconds);
            peaks[std::size_t(i)].push_back(timed->second.peak);
        }
    }
    server.terminate();
    server.waitForFinished(10000);

    const double time = Bench::median(times[0]);
    const double bareTime = Bench::median(times[1]);
    const double widgetsTime = Bench::median(times[2]);
    const double peak = Bench::median(peaks[0]);
    const double barePeak = Bench::median(peaks[1]);
    const double widgetsPeak = Bench::median(peaks[2]);
    std::printf("start-up to the painted window: %.1f ms against %.1f ms; peak memory %.1f MB "
                "against %.1f MB (medians of %d runs)\n",
                time * 1e3, bareTime * 1e3, peak / 1e6, barePeak / 1e6, runs);
    std::printf("the bare frame with Halvoren's widgets: %.1f ms, %.1f MB (%.4f and %.4f of the "
                "bare frame; no target)\n",
                widgetsTime * 1e3, widgetsPeak / 1e6, widgetsTime / bareTime,
                widgetsPeak / barePeak);
    bool met = Bench::report(QStringLiteral("startup_vs_bare_qt"), time / bareTime, 1.20);
    met = Bench::report(QStringLiteral("startup_peak_memory_vs_bare_qt"), peak / barePeak, 1.20) &&
          met;
    return met ? 0 : 1;
}
