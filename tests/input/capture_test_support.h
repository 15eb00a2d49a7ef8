#pragma once

#include "harness/sim_runner.h"
#include "model/macro_model.h"
#include "support/wait.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace qs::input::test {

inline model::ActionModel action(std::string type, std::string key = {}, int ms = 0)
{
    model::ActionModel a;
    a.action_type = model::StoredChoice<model::ActionType>::parse(std::move(type));
    a.key = std::move(key);
    a.ms = ms;
    return a;
}

inline model::ActionModel click(std::string button)
{
    model::ActionModel a = action("mouse_click");
    a.button = std::move(button);
    return a;
}

inline model::MacroModel macro(std::string name, std::string trigger, std::string type,
                               std::vector<model::ActionModel> on_press, std::string modifier = {})
{
    model::MacroModel m;
    m.name = std::move(name);
    m.trigger_key = std::move(trigger);
    m.trigger_modifier = std::move(modifier);
    m.macro_type = model::StoredChoice<model::MacroType>::parse(std::move(type));
    m.on_press = std::move(on_press);
    return m;
}

using qs::support::wait_until;

inline std::string join(const std::vector<std::string>& words)
{
    std::string text;
    for (const auto& w : words) {
        text += (text.empty() ? "" : " ") + w;
    }
    return text;
}

// The whole input path on the simulated desktop with a board emulator attached. Every scenario
// ends with a stop of all macros, after which neither the board nor the target may hold anything
// the user does not physically hold: a stuck key fails any scenario.
class CaptureScenario : public ::testing::Test {
protected:
    void start(std::vector<model::MacroModel> macros, bool board = true,
               bool keys_pass_natively = false)
    {
        simtool::SimRunner::Options options;
        options.macros = std::move(macros);
        options.board = board;
        options.keys_pass_natively = keys_pass_natively;
        // The desktop, the board and the hooks share two cores with whatever else runs, and a
        // starved board echoes late. The program's time windows run at half speed here, so a
        // late echo is still recognised; the windows themselves are proven with a stepped clock
        // in the echo suppression tests.
        options.clock_rate = 0.5;
        runner_ = std::make_unique<simtool::SimRunner>(options);
        std::string error;
        ASSERT_TRUE(runner_->start(&error)) << error;
    }

    void play(const std::string& script)
    {
        std::string error;
        ASSERT_TRUE(runner_->play_script(script, &error)) << error;
    }

    // Plays, waits until nothing moves any more, and answers what the target received.
    std::string play_and_settle(const std::string& script)
    {
        play(script);
        runner_->settle();
        return runner_->target_text();
    }

    std::string board_text() const { return join(runner_->board_lines()); }

    // Waits (generously) until the target's words contain `words`.
    bool wait_for_target(const std::string& words, double timeout_s = 10.0)
    {
        return wait_until(timeout_s,
                          [&] { return runner_->target_text().find(words) != std::string::npos; });
    }

    void TearDown() override
    {
        if (!runner_) {
            return;
        }
        runner_->settle();
        runner_->controller().stop_all_macros();
        runner_->settle();
        const std::set<std::string> physical = runner_->physically_held_keys();
        for (const std::string& key : runner_->board_held_keys()) {
            EXPECT_TRUE(physical.count(key) != 0)
                << "the board still holds \"" << key << "\" which the user let go of";
        }
        EXPECT_TRUE(runner_->board_held_buttons().empty()) << "the board holds a mouse button";
        const std::set<std::string> buttons = runner_->physically_held_buttons();
        for (const std::string& held : runner_->target_held()) {
            const bool user_holds = held.rfind("mouse ", 0) == 0
                                        ? buttons.count(held.substr(6)) != 0
                                        : physical.count(held) != 0;
            EXPECT_TRUE(user_holds)
                << "the target still holds \"" << held
                << "\" which the user does not hold; it received: " << runner_->target_text();
        }
        runner_.reset();
    }

    std::unique_ptr<simtool::SimRunner> runner_;
};

} // namespace qs::input::test
