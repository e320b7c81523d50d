// Times programs from launch to their first top-level window exposed on the X
// display, taking turns between them, and prints the median of each beside
// the first program's. Needs nothing from the programs themselves: it watches
// the X server for a new child of the root window and for that window's first
// Expose event.
//
//   startup_time [-n RUNS] [-w WARMUP] [-v] PROGRAM [PROGRAM...]
//
// A PROGRAM is an executable with its arguments in one word, split on blanks.
// Each program is killed (SIGTERM) as soon as its window is exposed; its
// output goes to /dev/null unless -v lets its error output through. Without
// a display: xvfb-run -a startup_time ...  (the startup_bench target does this).

#include <xcb/xcb.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace {

using Clock = std::chrono::steady_clock;

constexpr int TimeoutMs = 30000;

struct TProgram
{
    std::string Command;
    std::vector<std::string> Words;
    std::vector<double> Times; // milliseconds
    int LateSelections = 0;
};

std::vector<std::string> SplitWords(const std::string &command)
{
    std::istringstream in(command);
    std::vector<std::string> words;
    for (std::string word; in >> word;)
        words.push_back(word);
    return words;
}

double Milliseconds(Clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

double Quantile(std::vector<double> values, double q)
{
    std::sort(values.begin(), values.end());
    const double at = q * double(values.size() - 1);
    const size_t low = size_t(at);
    const size_t high = std::min(low + 1, values.size() - 1);
    return values[low] + (values[high] - values[low]) * (at - double(low));
}

class TWatcher
{
public:
    explicit TWatcher(bool verbose)
        : FVerbose(verbose)
    {
        FConnection = xcb_connect(nullptr, nullptr);
        if (xcb_connection_has_error(FConnection)) {
            std::fprintf(stderr, "startup_time: cannot open the X display (DISPLAY=%s)\n",
                         std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "");
            std::exit(2);
        }
        FRoot = xcb_setup_roots_iterator(xcb_get_setup(FConnection)).data->root;
        const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        xcb_change_window_attributes(FConnection, FRoot, XCB_CW_EVENT_MASK, &mask);
        xcb_flush(FConnection);
    }

    ~TWatcher() { xcb_disconnect(FConnection); }

    // Starts the program and returns the time to its first exposed top-level
    // window, or nothing when it ended or timed out first.
    std::optional<double> Measure(TProgram &program)
    {
        Drain();
        std::vector<char *> argv;
        for (std::string &word : program.Words)
            argv.push_back(word.data());
        argv.push_back(nullptr);

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        if (!FVerbose)
            posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
        const Clock::time_point start = Clock::now();
        pid_t pid = 0;
        const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        if (spawned != 0) {
            std::fprintf(stderr, "startup_time: cannot start %s: %s\n", argv[0], std::strerror(spawned));
            return std::nullopt;
        }

        std::set<xcb_window_t> watched;
        std::optional<Clock::time_point> mapped, exposed;
        bool late = false;
        while (!exposed) {
            xcb_generic_event_t *event = WaitForEvent(start);
            if (!event) {
                int status = 0;
                if (waitpid(pid, &status, WNOHANG) == pid) {
                    std::fprintf(stderr, "startup_time: %s ended before showing a window\n", argv[0]);
                    return std::nullopt;
                }
                if (Clock::now() - start > std::chrono::milliseconds(TimeoutMs)) {
                    std::fprintf(stderr, "startup_time: %s showed no window in %d ms\n", argv[0], TimeoutMs);
                    Stop(pid);
                    return std::nullopt;
                }
                continue;
            }
            const Clock::time_point now = Clock::now();
            switch (event->response_type & 0x7F) {
            case XCB_CREATE_NOTIFY: {
                auto *created = reinterpret_cast<xcb_create_notify_event_t *>(event);
                if (created->parent != FRoot)
                    break;
                if (Watch(created->window)) {
                    watched.insert(created->window);
                } else {
                    // Mapped before our selection reached the server: its
                    // first Expose may have gone by; the map time stands in.
                    watched.insert(created->window);
                    late = true;
                }
                break;
            }
            case XCB_MAP_NOTIFY: {
                auto *map = reinterpret_cast<xcb_map_notify_event_t *>(event);
                if (watched.count(map->window) && !mapped)
                    mapped = now;
                if (late && mapped)
                    exposed = mapped;
                break;
            }
            case XCB_EXPOSE: {
                auto *expose = reinterpret_cast<xcb_expose_event_t *>(event);
                if (watched.count(expose->window))
                    exposed = now;
                break;
            }
            default:
                break;
            }
            std::free(event);
        }
        if (late)
            ++program.LateSelections;
        Stop(pid);
        return Milliseconds(*exposed - start);
    }

private:
    // Selects Expose on a new window; false when it was already mapped.
    bool Watch(xcb_window_t window)
    {
        const uint32_t mask = XCB_EVENT_MASK_EXPOSURE | XCB_EVENT_MASK_STRUCTURE_NOTIFY;
        xcb_change_window_attributes(FConnection, window, XCB_CW_EVENT_MASK, &mask);
        xcb_get_window_attributes_cookie_t cookie = xcb_get_window_attributes(FConnection, window);
        xcb_get_window_attributes_reply_t *reply =
            xcb_get_window_attributes_reply(FConnection, cookie, nullptr);
        // A window already gone is as good as unmapped: it will never expose.
        const bool inTime = !reply || reply->map_state == XCB_MAP_STATE_UNMAPPED;
        std::free(reply);
        return inTime;
    }

    xcb_generic_event_t *WaitForEvent(Clock::time_point start)
    {
        if (xcb_generic_event_t *event = xcb_poll_for_event(FConnection))
            return event;
        pollfd fd{xcb_get_file_descriptor(FConnection), POLLIN, 0};
        const auto left = std::chrono::milliseconds(TimeoutMs) - (Clock::now() - start);
        const int wait = int(std::clamp<long long>(
            std::chrono::duration_cast<std::chrono::milliseconds>(left).count(), 0, 100));
        if (poll(&fd, 1, wait) > 0)
            return xcb_poll_for_event(FConnection);
        if (xcb_connection_has_error(FConnection)) {
            std::fprintf(stderr, "startup_time: lost the X display\n");
            std::exit(2);
        }
        return nullptr;
    }

    void Drain()
    {
        while (xcb_generic_event_t *event = xcb_poll_for_event(FConnection))
            std::free(event);
    }

    static void Stop(pid_t pid)
    {
        kill(pid, SIGTERM);
        int status = 0;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }

    bool FVerbose;
    xcb_connection_t *FConnection;
    xcb_window_t FRoot;
};

[[noreturn]] void Usage()
{
    std::fprintf(stderr, "usage: startup_time [-n RUNS] [-w WARMUP] [-v] PROGRAM [PROGRAM...]\n"
                         "  RUNS   timed runs of each program (default 24), taken in turns\n"
                         "  WARMUP untimed runs of each program first (default 2)\n"
                         "  -v     show the programs' error output\n");
    std::exit(2);
}

} // namespace

int main(int argc, char *argv[])
{
    int runs = 24;
    int warmup = 2;
    bool verbose = false;
    int option;
    while ((option = getopt(argc, argv, "n:w:vh")) != -1) {
        switch (option) {
        case 'n':
            runs = std::atoi(optarg);
            break;
        case 'w':
            warmup = std::atoi(optarg);
            break;
        case 'v':
            verbose = true;
            break;
        default:
            Usage();
        }
    }
    if (optind >= argc || runs < 1 || warmup < 0)
        Usage();

    std::vector<TProgram> programs;
    for (int i = optind; i < argc; ++i) {
        TProgram program{argv[i], SplitWords(argv[i]), {}, 0};
        if (program.Words.empty())
            Usage();
        programs.push_back(program);
    }

    TWatcher watcher(verbose);
    for (int round = -warmup; round < runs; ++round) {
        // Take turns, and swap who goes first each round.
        for (size_t k = 0; k < programs.size(); ++k) {
            TProgram &program = programs[(round & 1) ? programs.size() - 1 - k : k];
            const std::optional<double> ms = watcher.Measure(program);
            if (!ms)
                return 1;
            if (round >= 0)
                program.Times.push_back(*ms);
        }
    }

    // Two ratios to the first program: of the medians, and the median of the
    // ratios within each round, which a load that drifts over the run
    // disturbs less.
    const TProgram &first = programs.front();
    const double base = Quantile(first.Times, 0.5);
    std::printf("%-44s %5s %9s %9s %9s %7s %7s\n", "program (launch to first expose)", "runs", "q1 ms",
                "median ms", "q3 ms", "ratio", "paired");
    for (const TProgram &program : programs) {
        const double median = Quantile(program.Times, 0.5);
        std::vector<double> paired;
        for (size_t i = 0; i < program.Times.size(); ++i)
            paired.push_back(program.Times[i] / first.Times[i]);
        std::printf("%-44s %5zu %9.1f %9.1f %9.1f %6.2fx %6.2fx\n", program.Command.c_str(),
                    program.Times.size(), Quantile(program.Times, 0.25), median,
                    Quantile(program.Times, 0.75), median / base, Quantile(paired, 0.5));
        if (program.LateSelections)
            std::printf("  (%d runs timed at the window's map: it was mapped before it could be watched)\n",
                        program.LateSelections);
    }
    return 0;
}
