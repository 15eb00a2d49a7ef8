// Typing into one of the program's own text fields: timelines on the simulated desktop, with and
// without Raw Input. While the window reports a text field focused and a window of the program
// is in front, keys reach that window natively, no trigger runs and the board receives nothing;
// Win+F keys still switch profiles once. A published focus with another program in front, or
// no focus published, leaves the ordinary pipeline in charge.

#include "capture_test_support.h"

#include "model/key_codes.h"
#include "platform/process_info.h"
#include "platform/win_values.h"

namespace qs::input::test {
namespace {

class TextModeScenario : public CaptureScenario, public ::testing::WithParamInterface<bool> {
protected:
    void start_with_raw_input(bool raw_input)
    {
        simtool::SimRunner::Options options;
        options.macros = {
            macro("인사", "f8", "once", {action("key_tap", "h"), action("key_tap", "i")})};
        options.profiles = {options.macros, {}};
        options.board = true;
        options.raw_input = raw_input;
        options.clock_rate = 0.5;
        runner_ = std::make_unique<simtool::SimRunner>(options);
        std::string error;
        ASSERT_TRUE(runner_->start(&error)) << error;

        // The program's main window with its search field, in front of the target.
        platform::sim::WindowSpec own;
        own.title = "Quillstream";
        own.class_name = "Qt663QWindowIcon";
        own.process_image =
            "C:\\Users\\user\\AppData\\Local\\Programs\\Quillstream\\quillstream.exe";
        own.pid = platform::current_process_id();
        own.client_origin = {300, 200};
        field_window_ = runner_->desktop().add_window(own);
        runner_->desktop().set_foreground(field_window_);
    }

    // Key messages the window received, as words.
    std::string window_words(platform::NativeWindow window) const
    {
        std::string text;
        for (const auto& in : runner_->desktop().received(window)) {
            const bool down =
                in.message == platform::wm::KEYDOWN || in.message == platform::wm::SYSKEYDOWN;
            const bool up =
                in.message == platform::wm::KEYUP || in.message == platform::wm::SYSKEYUP;
            if (!down && !up) {
                continue;
            }
            const std::string name =
                in.vk == platform::vk::LWIN || in.vk == platform::vk::RWIN
                    ? std::string("win")
                    : model::key_name_from_vk_scan(in.vk, in.scan, static_cast<int>(in.hook_flags));
            text += (text.empty() ? "" : " ") + std::string(down ? "dn:" : "up:") + name;
        }
        return text;
    }

    std::string case_name() const { return GetParam() ? "with Raw Input" : "without Raw Input"; }

    platform::NativeWindow field_window_ = nullptr;
};

TEST_P(TextModeScenario, KeysTypedIntoTheProgramsOwnFieldReachItAndRunNoTrigger)
{
    start_with_raw_input(GetParam());
    SCOPED_TRACE(case_name());
    runner_->controller().publish_text_input_focus(true);

    play("d:a t:20 u:a t:20 d:b t:20 u:b t:20 d:f8 t:40 u:f8 t:20 d:c t:20 u:c");
    runner_->settle();
    EXPECT_EQ(window_words(field_window_), "dn:a up:a dn:b up:b dn:f8 up:f8 dn:c up:c");
    EXPECT_EQ(board_text(), "") << "the board was sent something while a text field was focused";
    EXPECT_TRUE(runner_->controller().raw_keyboard_input().text_input_passthrough_active());

    // Win+F2 over the field is still the second profile's hotkey, once.
    runner_->desktop().clear_received(field_window_);
    play("d:win t:30 d:f2 t:40 u:f2 t:30 u:win t:100");
    runner_->settle();
    EXPECT_EQ(runner_->active_profile(), 1);
    const auto lines = runner_->log_lines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "sim: profile 2"), 1);
    EXPECT_EQ(window_words(field_window_).find("f2"), std::string::npos)
        << "the profile key reached the field: " << window_words(field_window_);
}

TEST_P(TextModeScenario, WithoutTheFocusOrWithAnotherProgramInFrontTheTriggerRuns)
{
    start_with_raw_input(GetParam());
    SCOPED_TRACE(case_name());

    // No text field has the focus: F8 is the trigger.
    play("d:f8 t:40 u:f8");
    ASSERT_TRUE(wait_until(10.0, [&] { return board_text().find("KP|h") != std::string::npos; }))
        << "the trigger did not run: " << board_text();
    runner_->settle();
    EXPECT_EQ(window_words(field_window_).find("f8"), std::string::npos);
    EXPECT_FALSE(runner_->controller().raw_keyboard_input().text_input_passthrough_active());

    // The focus published earlier, but another program came to the front since: the live
    // foreground test decides, and F8 is the trigger again.
    runner_->controller().publish_text_input_focus(true);
    runner_->desktop().set_foreground(runner_->target());
    runner_->clear_events();
    play("d:f8 t:40 u:f8");
    runner_->settle();
    EXPECT_NE(board_text().find("KP|h"), std::string::npos)
        << "a focus of the program's field kept the trigger off in another program";
    EXPECT_EQ(runner_->target_text().find("f8"), std::string::npos) << runner_->target_text();
}

INSTANTIATE_TEST_SUITE_P(RawInput, TextModeScenario, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? std::string("RawInput")
                                               : std::string("NoRawInput");
                         });

} // namespace
} // namespace qs::input::test
