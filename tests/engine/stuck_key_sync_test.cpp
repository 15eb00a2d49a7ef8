// The stuck-key sync on a stepped clock: a key the board holds for the user while the system
// says nobody holds it is released after half a second of the program's clock, never earlier,
// never while a macro runs, never while the key is down, and not at all when switched off.

#include "engine_fixture.h"
#include "platform/async_key_state.h"
#include "platform/clock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <thread>

namespace qs::engine::test {
namespace {

using namespace std::chrono_literals;

// The system's key state as the test sets it.
class FakeKeyState final : public platform::AsyncKeyState {
public:
    short get_async_key_state(int vk) const override
    {
        std::lock_guard<std::mutex> g(m_);
        const auto it = down_.find(vk);
        return it != down_.end() && it->second ? static_cast<short>(0x8000) : 0;
    }
    void set(int vk, bool down)
    {
        std::lock_guard<std::mutex> g(m_);
        down_[vk] = down;
    }

private:
    mutable std::mutex m_;
    std::map<int, bool> down_;
};

class StuckKeySyncTest : public EngineFixture {
protected:
    const platform::Clock* engine_clock() override { return &clock_; }

    void SetUp() override
    {
        platform::set_async_key_state(&keys_);
        EngineFixture::SetUp();
    }

    void TearDown() override
    {
        std::atomic<bool> done{false};
        std::thread ticker([&] {
            while (!done) {
                clock_.advance(0.001);
                std::this_thread::sleep_for(1ms);
            }
        });
        EngineFixture::TearDown();
        done = true;
        ticker.join();
        platform::set_async_key_state(nullptr);
    }

    // The user presses `key` and passthrough has the board hold it; the board's press makes
    // the system's key state go down, as its echo does on Windows.
    void board_holds_for_user(const std::string& key, int vk)
    {
        set_physical(key, true);
        controller_->handle_keyboard_passthrough_event(key, vk, true);
        keys_.set(vk, true);
        ASSERT_EQ(count_of(board_lines(), "KD|" + key), 1u);
    }

    std::vector<std::string> sync() { return controller_->input_health().sync_stuck_keys(); }

    platform::ManualClock clock_{500.0};
    FakeKeyState keys_;
};

TEST_F(StuckKeySyncTest, AKeyNobodyHoldsIsReleasedAfterHalfASecondOfTheProgramClock)
{
    use({});
    board_holds_for_user("a", 'A');
    // A long hold: the key state says down, however long it lasts.
    for (int i = 0; i < 5; ++i) {
        EXPECT_TRUE(sync().empty());
        clock_.advance(1.0);
    }
    // The key-up is lost: the system saw it, the hook never did.
    keys_.set('A', false);
    EXPECT_TRUE(sync().empty()) << "first seen: not yet";
    clock_.advance(0.499);
    EXPECT_TRUE(sync().empty());
    clock_.advance(0.001);
    EXPECT_EQ(sync(), std::vector<std::string>{"a"});
    EXPECT_EQ(count_of(board_lines(), "KU|a"), 1u);
    EXPECT_FALSE(controller_->keyboard_passthrough_state().keyboard_physical_key_down("a"))
        << "the lost hold is forgotten, so the next press is a press and not a repeat";
    clock_.advance(1.0);
    EXPECT_TRUE(sync().empty()) << "released once";
}

TEST_F(StuckKeySyncTest, NothingIsReleasedWhileAMacroRunsOrTheKeyComesBackOrWhenSwitchedOff)
{
    struct Case {
        const char* name;
        std::function<void(MacroController&, FakeKeyState&)> meanwhile;
        bool released;
    };
    const Case cases[] = {
        {"nothing else happens", [](MacroController&, FakeKeyState&) {}, true},
        {"a trigger is held",
         [](MacroController& c, FakeKeyState&) {
             c.runs().with_lock([](RunRegistry::Maps& m) { m.pressed_triggers.insert("f5"); });
         },
         false},
        {"the key state goes down again",
         [](MacroController&, FakeKeyState& k) { k.set('A', true); }, false},
        {"switched off",
         [](MacroController& c, FakeKeyState&) {
             c.input_health().set_stuck_key_sync_enabled(false);
         },
         false},
    };
    use({});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        controller_->input_health().set_stuck_key_sync_enabled(true);
        controller_->runs().with_lock([](RunRegistry::Maps& m) { m.pressed_triggers.clear(); });
        controller_->keyboard_passthrough_state().with_lock(
            [](input::KeyboardPassthroughState::Sets& s) {
                s.keyboard_passthrough_down.insert("a");
            });
        keys_.set('A', false);
        EXPECT_TRUE(sync().empty());
        clock_.advance(0.3);
        c.meanwhile(*controller_, keys_);
        EXPECT_TRUE(sync().empty());
        clock_.advance(0.3);
        EXPECT_EQ(!sync().empty(), c.released);
        // Whatever stayed is let go for the next case, as the user would.
        controller_->runs().with_lock([](RunRegistry::Maps& m) { m.pressed_triggers.clear(); });
        controller_->keyboard_passthrough().release_passthrough_key_if_sent("a");
        keys_.set('A', false);
    }
}

} // namespace
} // namespace qs::engine::test
