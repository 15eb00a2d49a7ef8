// The foreground follower's rules, without a desktop: reports are handed in as a watch would.

#include "engine/engine_core.h"
#include "engine/foreground_profile_follower.h"
#include "platform/clock.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qs::engine {
namespace {

platform::ForegroundApp app(std::uint32_t pid, std::vector<std::string> names)
{
    return platform::ForegroundApp{nullptr, pid, std::move(names)};
}

class FollowerTest : public ::testing::Test {
protected:
    FollowerTest()
    {
        core_.set_log_sink([this](const std::string& line) { logs_.push_back(line); });
        follower_.set_own_process_id(OWN_PID);
        follower_.set_profiles({{"base", {}}, {"game", {"Game.exe"}}, {"edit", {"code", "Code"}}},
                               "base", "base");
        follower_.set_callback([this](const std::string& id, const std::string& name) {
            // The stop comes first, every time.
            events_.push_back(id + "@" + name + (stops_ == switches_ + 1 ? "" : " (no stop)"));
            ++switches_;
        });
    }

    static constexpr std::uint32_t OWN_PID = 4242;
    platform::ManualClock clock_{10.0};
    device::SerialDevice device_;
    EngineCore core_{device_, clock_, nullptr, nullptr};
    int stops_ = 0;
    int switches_ = 0;
    ForegroundProfileFollower follower_{core_, [this](const std::string&) { ++stops_; }};
    std::vector<std::string> events_;
    std::vector<std::string> logs_;
};

TEST(ForegroundProfileRules, TheLinkedProfileElseTheOneChosenByHand)
{
    const std::vector<ProfileApps> profiles = {
        {"base", {}}, {"game", {"Game.exe"}}, {"x11", {"firefox", "Navigator"}}};
    struct Case {
        std::vector<std::string> names;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {{"game.exe"}, "game"},
        {{"GAME.EXE"}, "game"},
        {{"game"}, "manual"},                                 // no guessing at extensions
        {{}, "manual"},                                       // a process that could not be read
        {{"firefox-esr", "Navigator", "firefox-esr"}, "x11"}, // either WM_CLASS string
        {{"notepad.exe"}, "manual"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ForegroundProfileFollower::profile_for(profiles, app(1, c.names), "manual"),
                  c.expected)
            << ::testing::PrintToString(c.names);
    }
}

TEST_F(FollowerTest, SwitchesStopFirstLogAndLeaveTheHandChosenProfile)
{
    follower_.on_foreground(app(10, {"game.exe"}));
    follower_.on_foreground(app(10, {"game.exe"})); // another window of the game: no change
    follower_.on_foreground(app(OWN_PID, {"quillstream.exe"}));
    follower_.on_foreground(app(11, {})); // unreadable: unknown, the hand-chosen profile
    EXPECT_EQ(events_, (std::vector<std::string>{"game@game.exe", "base@알 수 없음"}));
    EXPECT_EQ(logs_, (std::vector<std::string>{"프로필 전환 (앱: game.exe)",
                                               "프로필 전환 (앱: 알 수 없음)"}));
    EXPECT_EQ(follower_.manual_profile_id(), "base");
    // The one-click link takes the last program other than this one.
    EXPECT_EQ(follower_.last_other_app().pid, 11u);
}

TEST_F(FollowerTest, SwitchHeldBackByADeviceOperationHappensAfterItWithTheLatestForeground)
{
    follower_.hold_back();
    follower_.on_foreground(app(10, {"game.exe"}));
    follower_.on_foreground(app(12, {"code"}));
    EXPECT_TRUE(events_.empty()) << "switched during a device operation";
    EXPECT_EQ(stops_, 0);
    follower_.release_hold();
    EXPECT_EQ(events_, (std::vector<std::string>{"edit@code"}));

    // Held back, then the foreground comes back to what is in force: nothing to do after it.
    follower_.hold_back();
    follower_.on_foreground(app(10, {"game.exe"}));
    follower_.on_foreground(app(12, {"code"}));
    follower_.release_hold();
    EXPECT_EQ(events_.size(), 1u);
}

TEST_F(FollowerTest, ChoiceByHandWinsOverAHeldBackSwitchAndUntilTheNextChange)
{
    follower_.on_foreground(app(10, {"game.exe"}));
    follower_.note_manual_switch("edit");
    follower_.hold_back();
    follower_.on_foreground(app(13, {"notepad.exe"}));
    follower_.note_manual_switch("game"); // the user chose during the operation
    follower_.release_hold();
    EXPECT_EQ(events_, (std::vector<std::string>{"game@game.exe"}));
    EXPECT_EQ(follower_.active_profile_id(), "game");
    follower_.on_foreground(app(14, {"other.exe"}));
    EXPECT_EQ(events_.size(), 1u) << "the hand-chosen profile is in force already";
    follower_.on_foreground(app(12, {"Code"}));
    EXPECT_EQ(events_.back(), "edit@Code");
}

} // namespace
} // namespace qs::engine
