#include "app/single_instance.h"
#include "support/wait.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Each test gets its own data folder, which scopes the lock file and the show-request channel,
// so two objects in one process behave as two copies of the program would.
class SingleInstanceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir_ = fs::temp_directory_path() /
               ("qs-instance-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
                "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    std::unique_ptr<qs::app::SingleInstance> make()
    {
        return std::make_unique<qs::app::SingleInstance>(
            qs::platform::make_native_instance_api(dir_));
    }

    fs::path dir_;
};

TEST_F(SingleInstanceTest, SecondStartEndsAndShowsTheFirst)
{
    auto first = make();
    ASSERT_TRUE(first->claim_single_instance(false));
    std::atomic<int> shown{0};
    ASSERT_TRUE(first->start_show_existing_event_listener([&] { ++shown; }));

    auto second = make();
    EXPECT_FALSE(second->claim_single_instance(false));
    EXPECT_TRUE(qs::support::wait_until(
        3.0, [&] { return shown.load() == 1; }, 5ms));
}

TEST_F(SingleInstanceTest, SecondStartWithTrayEndsSilently)
{
    auto first = make();
    ASSERT_TRUE(first->claim_single_instance(true));
    std::atomic<int> shown{0};
    ASSERT_TRUE(first->start_show_existing_event_listener([&] { ++shown; }));

    EXPECT_FALSE(make()->claim_single_instance(true));
    // Proves the channel works, so the silence above is not an accident of timing.
    EXPECT_FALSE(make()->claim_single_instance(false));
    ASSERT_TRUE(qs::support::wait_until(
        3.0, [&] { return shown.load() == 1; }, 5ms));
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(shown.load(), 1);
}

TEST_F(SingleInstanceTest, RequestsBeforeTheListenerWakesCollapseIntoOne)
{
    auto first = make();
    ASSERT_TRUE(first->claim_single_instance(false));
    for (int i = 0; i < 5; ++i) {
        EXPECT_FALSE(make()->claim_single_instance(false));
    }

    std::atomic<int> shown{0};
    ASSERT_TRUE(first->start_show_existing_event_listener([&] { ++shown; }));
    ASSERT_TRUE(qs::support::wait_until(
        3.0, [&] { return shown.load() >= 1; }, 5ms));
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(shown.load(), 1);
}

TEST_F(SingleInstanceTest, TheNameIsFreeAgainOnceTheFirstCopyIsGone)
{
    auto first = make();
    ASSERT_TRUE(first->claim_single_instance(false));
    first.reset();
    EXPECT_TRUE(make()->claim_single_instance(false));
}

TEST_F(SingleInstanceTest, StoppingEndsTheWaitingListenerPromptlyAndTwice)
{
    auto first = make();
    ASSERT_TRUE(first->claim_single_instance(false));
    std::atomic<int> shown{0};
    ASSERT_TRUE(first->start_show_existing_event_listener([&] { ++shown; }));
    EXPECT_TRUE(first->start_show_existing_event_listener([&] { ++shown; }));

    auto begin = std::chrono::steady_clock::now();
    first->stop_show_existing_event_listener();
    first->stop_show_existing_event_listener();
    EXPECT_LT(std::chrono::steady_clock::now() - begin, 1500ms);
    EXPECT_EQ(shown.load(), 0);
    EXPECT_FALSE(first->start_show_existing_event_listener([] {}));
}

struct TrayCase {
    std::vector<std::string> args;
    bool tray;
};

TEST(StartupTrayRequested, TrimsAndCaseFoldsEveryArgumentAfterTheProgram)
{
    const TrayCase cases[] = {
        {{"quillstream"}, false},
        {{"quillstream", "--tray"}, true},
        {{"quillstream", "--TRAY"}, true},
        {{"quillstream", "  --Tray\t"}, true},
        {{"quillstream", "-x", "--tray"}, true},
        {{"--tray"}, false}, // the program path itself never counts
        {{"quillstream", "--tray=1"}, false},
        {{"quillstream", "tray"}, false},
    };
    for (const auto& c : cases) {
        std::string joined;
        for (const auto& a : c.args) {
            joined += "[" + a + "]";
        }
        EXPECT_EQ(qs::app::startup_tray_requested(c.args), c.tray) << joined;
    }
}

} // namespace
