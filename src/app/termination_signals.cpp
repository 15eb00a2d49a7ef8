#include "app/termination_signals.h"

#include <QSocketNotifier>

#ifndef Q_OS_WIN
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>
#endif

namespace qs::app {

#ifndef Q_OS_WIN
namespace {

// One pipe per process: the handler may only do async-signal-safe work, so it writes the signal
// number and leaves everything else to the event loop.
int signal_pipe[2] = {-1, -1};

extern "C" void write_signal_number(int signal_number)
{
    const int saved_errno = errno;
    const unsigned char byte = static_cast<unsigned char>(signal_number);
    [[maybe_unused]] const ssize_t written = ::write(signal_pipe[1], &byte, 1);
    errno = saved_errno;
}

QString signal_name(int signal_number)
{
    switch (signal_number) {
    case SIGTERM:
        return QStringLiteral("SIGTERM");
    case SIGINT:
        return QStringLiteral("SIGINT");
    case SIGHUP:
        return QStringLiteral("SIGHUP");
    default:
        return QStringLiteral("signal %1").arg(signal_number);
    }
}

} // namespace

TerminationSignals::TerminationSignals(QObject* parent) : QObject(parent) {}

TerminationSignals::~TerminationSignals()
{
    if (notifier_ != nullptr) {
        // Later signals end the process the default way once nobody reads the pipe.
        for (int signal_number : {SIGTERM, SIGINT, SIGHUP}) {
            std::signal(signal_number, SIG_DFL);
        }
    }
}

bool TerminationSignals::install()
{
    if (notifier_ != nullptr) {
        return true;
    }
    if (signal_pipe[0] < 0 && ::pipe2(signal_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        return false;
    }
    struct sigaction action {};
    action.sa_handler = write_signal_number;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int signal_number : {SIGTERM, SIGINT, SIGHUP}) {
        if (::sigaction(signal_number, &action, nullptr) != 0) {
            return false;
        }
    }
    notifier_ = new QSocketNotifier(signal_pipe[0], QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &TerminationSignals::read_pending);
    return true;
}

void TerminationSignals::read_pending()
{
    unsigned char numbers[16];
    for (;;) {
        const ssize_t got = ::read(signal_pipe[0], numbers, sizeof numbers);
        if (got <= 0) {
            break;
        }
        for (ssize_t i = 0; i < got; ++i) {
            emit termination_requested(signal_name(numbers[i]));
        }
    }
}

#else

// Windows ends a session with WM_QUERYENDSESSION / WM_ENDSESSION, which the window's native event
// filter handles; there are no signals to turn into events.
TerminationSignals::TerminationSignals(QObject* parent) : QObject(parent) {}
TerminationSignals::~TerminationSignals() = default;
bool TerminationSignals::install()
{
    return false;
}
void TerminationSignals::read_pending() {}

#endif

} // namespace qs::app
