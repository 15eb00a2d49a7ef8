#pragma once

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QTimer>

#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace qs::app {

// With QUILLSTREAM_REPORT_FIRST_PAINT set, writes two lines on stderr: when the first widget of
// the program gets its first paint event ("first-paint NS") and when the event loop is back after
// that paint ("first-frame NS"), NS being the monotonic clock in nanoseconds, so a script that
// read the same clock when it started the program has the time to the first frame. Header-only,
// so that the bare Qt window the start-up benchmark compares with reports in the same way.
class FirstPaintReport final : public QObject {
public:
    static void install_if_asked()
    {
        const char* asked = std::getenv("QUILLSTREAM_REPORT_FIRST_PAINT");
        if (asked != nullptr && *asked != '\0' && QCoreApplication::instance() != nullptr) {
            QCoreApplication::instance()->installEventFilter(
                new FirstPaintReport(QCoreApplication::instance()));
        }
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && !reported_) {
            reported_ = true;
            write("first-paint");
            QTimer::singleShot(0, this, [this] {
                write("first-frame");
                QCoreApplication::instance()->removeEventFilter(this);
            });
        }
        return QObject::eventFilter(watched, event);
    }

private:
    explicit FirstPaintReport(QObject* parent) : QObject(parent) {}

    static void write(const char* what)
    {
        const auto now = std::chrono::steady_clock::now().time_since_epoch();
        std::fprintf(stderr, "%s %lld\n", what,
                     static_cast<long long>(
                         std::chrono::duration_cast<std::chrono::nanoseconds>(now).count()));
        std::fflush(stderr);
    }

    bool reported_ = false;
};

} // namespace qs::app
