// The main window's system layer for profile hotkeys: Win+F1 … Win+F12 registered on the window
// (and withdrawn at close), the hotkey messages switching profiles, Raw Input messages handed to
// the engine, and the window's own key messages. Messages are fed through the application-wide
// native filter as the Windows message loop would deliver them.
#include "platform/clock.h"
#include "platform/input_hooks.h"
#include "platform/sim/sim_desktop.h"
#include "platform/win_values.h"
#include "ui/app_native_event_filter.h"
#include "ui/main_window.h"
#include "ui/ui_test_support.h"

#include <QCoreApplication>
#include <QPlainTextEdit>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace pf = qs::platform;
using qs::ui::AppNativeEventFilter;
using qs::ui::MainWindow;
using namespace qs::ui::testing;

constexpr const char* LIBRARY = R"({
  "version": 2,
  "active_profile_id": "p1",
  "profiles": [
    {"id": "p1", "name": "기본", "mappings": {}},
    {"id": "p2", "name": "게임", "mappings": {}},
    {"id": "p3", "name": "문서", "mappings": {}}
  ],
  "macros": []
})";

// The simulated desktop's hooks, with the hotkey and Raw Input calls remembered.
class RecordingHooks final : public pf::InputHooks {
public:
    struct HotKeyCall {
        int id = 0;
        std::uint32_t modifiers = 0;
        std::uint32_t vk = 0;
        bool ok = false;
    };

    explicit RecordingHooks(pf::InputHooks& inner) : inner_(inner) {}

    std::vector<HotKeyCall> registered() const
    {
        std::lock_guard<std::mutex> g(m_);
        return registered_;
    }
    std::set<int> unregistered() const
    {
        std::lock_guard<std::mutex> g(m_);
        return unregistered_;
    }
    std::vector<std::intptr_t> raw_reads() const
    {
        std::lock_guard<std::mutex> g(m_);
        return raw_reads_;
    }

    pf::ThreadId current_thread_id() override { return inner_.current_thread_id(); }
    void ensure_message_queue() override { inner_.ensure_message_queue(); }
    pf::HookHandle set_keyboard_hook(pf::KeyboardHookProc proc) override
    {
        return inner_.set_keyboard_hook(std::move(proc));
    }
    pf::HookHandle set_mouse_hook(pf::MouseHookProc proc) override
    {
        return inner_.set_mouse_hook(std::move(proc));
    }
    bool unhook(pf::HookHandle h) override { return inner_.unhook(h); }
    std::intptr_t call_next_hook(pf::HookHandle h, int c, std::uintptr_t w,
                                 const pf::KeyboardHookRecord& r) override
    {
        return inner_.call_next_hook(h, c, w, r);
    }
    std::intptr_t call_next_hook(pf::HookHandle h, int c, std::uintptr_t w,
                                 const pf::MouseHookRecord& r) override
    {
        return inner_.call_next_hook(h, c, w, r);
    }
    int get_message(pf::ThreadMessage& out) override { return inner_.get_message(out); }
    void dispatch_message(const pf::ThreadMessage& m) override { inner_.dispatch_message(m); }
    bool post_thread_message(pf::ThreadId t, std::uint32_t m, std::uintptr_t w,
                             std::intptr_t l) override
    {
        return inner_.post_thread_message(t, m, w, l);
    }
    bool register_raw_input_devices(std::span<const pf::RawInputDevice> d) override
    {
        return inner_.register_raw_input_devices(d);
    }
    bool get_raw_keyboard_data(std::intptr_t l, pf::RawKeyboardRecord& out) override
    {
        {
            std::lock_guard<std::mutex> g(m_);
            raw_reads_.push_back(l);
        }
        return inner_.get_raw_keyboard_data(l, out);
    }
    std::string raw_input_device_name(pf::RawDeviceHandle d) override
    {
        return inner_.raw_input_device_name(d);
    }
    bool register_hot_key(pf::NativeWindow w, int id, std::uint32_t m, std::uint32_t vk) override
    {
        const bool ok = inner_.register_hot_key(w, id, m, vk);
        std::lock_guard<std::mutex> g(m_);
        registered_.push_back({id, m, vk, ok});
        return ok;
    }
    bool unregister_hot_key(pf::NativeWindow w, int id) override
    {
        {
            std::lock_guard<std::mutex> g(m_);
            unregistered_.insert(id);
        }
        return inner_.unregister_hot_key(w, id);
    }

private:
    pf::InputHooks& inner_;
    mutable std::mutex m_;
    std::vector<HotKeyCall> registered_;
    std::set<int> unregistered_;
    std::vector<std::intptr_t> raw_reads_;
};

class NativeProfileHotkeys : public ::testing::Test {
protected:
    void SetUp() override { pf::set_input_hooks(&hooks); }
    void TearDown() override { pf::set_input_hooks(nullptr); }

    std::unique_ptr<MainWindow> start()
    {
        app.write_macro_file(LIBRARY);
        auto options = app.options(prompts);
        options.clock = &clock;
        auto window = std::make_unique<MainWindow>(std::move(options));
        window->show();
        QCoreApplication::processEvents();
        return window;
    }

    static std::vector<std::string> log_lines(MainWindow& w, const QString& prefix)
    {
        std::vector<std::string> lines;
        for (const QString& line : w.log_edit->toPlainText().split(QLatin1Char('\n'))) {
            // A log line may carry a time stamp in front of the text.
            const auto at = line.indexOf(prefix);
            if (at >= 0) {
                lines.push_back(line.mid(at).toStdString());
            }
        }
        return lines;
    }

    static pf::WindowMessage message(std::uint32_t msg, std::uintptr_t wparam,
                                     std::intptr_t lparam = 0)
    {
        pf::WindowMessage m;
        m.message = msg;
        m.wparam = wparam;
        m.lparam = lparam;
        return m;
    }

    pf::sim::SimDesktop desk;
    pf::sim::SimDesktopInstallation installation{desk};
    RecordingHooks hooks{desk};
    pf::ManualClock clock;
    TempApp app;
    std::shared_ptr<RecordingPrompts> prompts = std::make_shared<RecordingPrompts>();
};

TEST_F(NativeProfileHotkeys, TwelveHotkeysAreRegisteredAndWhatAnotherProgramOwnsIsNamed)
{
    struct Case {
        const char* name;
        std::vector<int> taken_by_other_program; // profile indices
        const char* summary;
    };
    const Case cases[] = {
        {"all free", {}, "Win+F1~F12 profile global hotkeys registered"},
        {"Win+F4 taken",
         {3},
         "Win+F profile global hotkeys: 11/12 registered, fallback active: Win+F4"},
        {"Win+F4 and Win+F12 taken",
         {3, 11},
         "Win+F profile global hotkeys: 10/12 registered, fallback active: Win+F4, Win+F12"},
    };
    int other_id = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<int> other_ids;
        for (const int index : c.taken_by_other_program) {
            ASSERT_TRUE(desk.register_hot_key(nullptr, other_id, pf::hotkey_mod::WIN,
                                              static_cast<std::uint32_t>(pf::vk::F1 + index)));
            other_ids.push_back(other_id++);
        }
        const auto before = hooks.registered().size();
        auto w = start();

        const auto calls = hooks.registered();
        ASSERT_EQ(calls.size() - before, 12U);
        std::set<int> expected_ids;
        for (int i = 0; i < 12; ++i) {
            const auto& call = calls[before + i];
            EXPECT_EQ(call.id, 19792 + i);
            EXPECT_EQ(call.modifiers, 0x0008U | 0x4000U);
            EXPECT_EQ(call.vk, static_cast<std::uint32_t>(0x70 + i));
            const bool taken =
                std::find(c.taken_by_other_program.begin(), c.taken_by_other_program.end(), i) !=
                c.taken_by_other_program.end();
            EXPECT_EQ(call.ok, !taken) << "profile " << i + 1;
            if (!taken) {
                expected_ids.insert(19792 + i);
            }
        }
        EXPECT_EQ(w->registered_profile_hotkeys(), expected_ids);
        EXPECT_EQ(log_lines(*w, QStringLiteral("Win+F")),
                  (std::vector<std::string>{
                      c.summary,
                      "Win+F1~F12 profile hotkeys handled by global hotkey + keyboard filter"}));
        EXPECT_EQ(
            log_lines(*w, QStringLiteral("Profile switching is direct")),
            (std::vector<std::string>{"Profile switching is direct; Arduino F24 is not emitted"}));

        // Closing withdraws exactly what was registered; the other program keeps its own.
        w.reset();
        std::set<int> withdrawn;
        for (const int id : hooks.unregistered()) {
            if (expected_ids.count(id) != 0) {
                withdrawn.insert(id);
            }
        }
        EXPECT_EQ(withdrawn, expected_ids);
        for (const int index : c.taken_by_other_program) {
            EXPECT_FALSE(desk.register_hot_key(nullptr, 999, pf::hotkey_mod::WIN,
                                               static_cast<std::uint32_t>(pf::vk::F1 + index)))
                << "the other program lost Win+F" << index + 1;
        }
        for (const int id : other_ids) {
            EXPECT_TRUE(desk.unregister_hot_key(nullptr, id));
        }
        // Every profile hotkey of the window is free again.
        for (int i = 0; i < 12; ++i) {
            ASSERT_TRUE(desk.register_hot_key(nullptr, 500 + i, pf::hotkey_mod::WIN,
                                              static_cast<std::uint32_t>(pf::vk::F1 + i)))
                << "Win+F" << i + 1 << " is still registered after close";
            desk.unregister_hot_key(nullptr, 500 + i);
        }
    }
}

TEST_F(NativeProfileHotkeys, HotkeyMessagesSwitchOnlyForTheProfileIds)
{
    auto w = start();
    AppNativeEventFilter filter(w.get());
    struct Case {
        const char* name;
        std::uintptr_t id;
        int deliveries;
        std::optional<std::intptr_t> answer;
        const char* active_after;
        int switch_lines; // "프로필 전환: Win+F3"
    };
    const Case cases[] = {
        // Delivered twice at once: the second is inside the rate limit and switches nothing.
        {"Win+F3", 19792 + 2, 2, 0, "p3", 1},
        {"one past the last profile id", 19792 + 12, 1, std::nullopt, "p3", 1},
        {"one before the first profile id", 19791, 1, std::nullopt, "p3", 1},
        {"Win+F1", 19792, 1, 0, "p1", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        clock.advance(1.0);
        for (int i = 0; i < c.deliveries; ++i) {
            EXPECT_EQ(filter.handle_window_message(message(pf::wm::HOTKEY, c.id)), c.answer);
        }
        EXPECT_TRUE(pump_until([&] { return w->active_profile_id() == c.active_after; }, 5.0))
            << w->active_profile_id();
        QCoreApplication::processEvents();
        EXPECT_EQ(log_lines(*w, QStringLiteral("프로필 전환: Win+F3")).size(),
                  static_cast<std::size_t>(c.switch_lines));
    }
}

TEST_F(NativeProfileHotkeys, RawInputMessagesReachTheEngineAndAreNotHandled)
{
    auto w = start();
    AppNativeEventFilter filter(w.get());
    for (const std::intptr_t lparam : {std::intptr_t{0x1234}, std::intptr_t{0x5678}}) {
        EXPECT_EQ(filter.handle_window_message(message(pf::wm::INPUT, pf::rim::INPUT, lparam)),
                  std::nullopt);
    }
    // The engine reads each record more than once (the hook watchdog first, then Raw Input),
    // but every record arrives, in order.
    std::vector<std::intptr_t> reads = hooks.raw_reads();
    reads.erase(std::unique(reads.begin(), reads.end()), reads.end());
    EXPECT_EQ(reads, (std::vector<std::intptr_t>{0x1234, 0x5678}));
}

TEST_F(NativeProfileHotkeys, WindowKeyMessagesBlockF1AndSwitchWithWinHeld)
{
    auto w = start();
    AppNativeEventFilter filter(w.get());
    struct Step {
        const char* name;
        std::uint32_t msg;
        int vk;
        std::optional<std::intptr_t> answer;
        bool win_down_after;
        const char* active_after;
    };
    const Step steps[] = {
        {"F1 alone never becomes help", pf::wm::KEYDOWN, pf::vk::F1, 0, false, "p1"},
        {"F1 alone released", pf::wm::KEYUP, pf::vk::F1, 0, false, "p1"},
        {"F5 alone is an ordinary key", pf::wm::KEYDOWN, pf::vk::F1 + 4, std::nullopt, false, "p1"},
        {"F5 alone released", pf::wm::KEYUP, pf::vk::F1 + 4, std::nullopt, false, "p1"},
        {"a letter passes", pf::wm::KEYDOWN, 0x41, std::nullopt, false, "p1"},
        {"a letter released", pf::wm::KEYUP, 0x41, std::nullopt, false, "p1"},
        {"Win down", pf::wm::KEYDOWN, pf::vk::LWIN, 0, true, "p1"},
        {"Win+F2", pf::wm::SYSKEYDOWN, pf::vk::F1 + 1, 0, true, "p2"},
        {"F2 released under Win", pf::wm::SYSKEYUP, pf::vk::F1 + 1, 0, true, "p2"},
        {"Win up", pf::wm::KEYUP, pf::vk::LWIN, 0, false, "p2"},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        EXPECT_EQ(filter.handle_window_message(message(s.msg, static_cast<std::uintptr_t>(s.vk))),
                  s.answer);
        EXPECT_EQ(w->qt_win_key_down(), s.win_down_after);
        EXPECT_TRUE(pump_until([&] { return w->active_profile_id() == s.active_after; }, 5.0))
            << w->active_profile_id();
    }
    QCoreApplication::processEvents();
    EXPECT_EQ(log_lines(*w, QStringLiteral("프로필 전환: Win+F2")).size(), 1U);
}

} // namespace
