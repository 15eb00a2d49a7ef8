#pragma once

#include "platform/window_messages.h"

#include <QAbstractNativeEventFilter>
#include <QPointer>

#include <cstdint>
#include <optional>

namespace qs::ui {

class MainWindow;

// Sees every native message of the application: the show request that a second start posts
// when it cannot signal the event, the session-end messages, the help message, and the main
// window's Raw Input, profile hotkeys and key messages.
class AppNativeEventFilter final : public QAbstractNativeEventFilter {
public:
    explicit AppNativeEventFilter(MainWindow* window);

    bool nativeEventFilter(const QByteArray& event_type, void* message, qintptr* result) override;

    // One Windows message: the result when it is handled here, nothing to let it go on.
    std::optional<std::intptr_t> handle_window_message(const platform::WindowMessage& message);
    // Raw Input, the hotkeys and the key messages: handled only as the window procedure sees them.
    static bool window_input_message(std::uint32_t message);

private:
    QPointer<MainWindow> window_;
};

} // namespace qs::ui
