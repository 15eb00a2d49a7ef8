#pragma once

#include <QObject>
#include <QString>

class QSocketNotifier;

namespace qs::app {

// Turns the system's requests to end the program (SIGTERM, SIGINT, SIGHUP off Windows) into a
// signal on the GUI thread, so that they run the same orderly exit as the tray's exit command.
// The signal handler only writes the signal's number into a pipe; the event loop reads it.
// On Windows the session end arrives as window messages instead, and this does nothing.
class TerminationSignals : public QObject {
    Q_OBJECT
public:
    explicit TerminationSignals(QObject* parent = nullptr);
    ~TerminationSignals() override;

    // Installs the handlers; false when they cannot be (or there are none on this system).
    bool install();

signals:
    // "SIGTERM", "SIGINT" or "SIGHUP".
    void termination_requested(const QString& source);

private:
    void read_pending();

    QSocketNotifier* notifier_ = nullptr;
};

} // namespace qs::app
