#ifndef _WIN32

#include "platform/instance_api.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <thread>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using qs::platform::InstanceApi;
using qs::platform::NativeHandle;

const std::string MUTEX = "Local\\Test.Instance";
const std::string EVENT = "Local\\Test.Instance.Show";

// One object per copy of the program; all scoped to one data folder.
class PosixInstanceApiTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir_ = fs::temp_directory_path() /
               ("qs-posix-instance-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    std::unique_ptr<InstanceApi> copy() { return qs::platform::make_native_instance_api(dir_); }

    // True when a request sent by a fresh copy wakes a wait on `event` of `owner`.
    bool reaches(InstanceApi& owner, NativeHandle event)
    {
        auto waited = std::async(std::launch::async, [&] { return owner.wait_event(event); });
        auto sender = copy();
        auto channel = sender->create_named_event(EVENT);
        const bool sent = sender->set_event(channel.handle);
        sender->close_handle(channel.handle);
        if (!sent || waited.wait_for(3s) != std::future_status::ready) {
            // Unblock the waiter so the test can end: the owner signals itself.
            owner.set_event(event);
            return false;
        }
        return waited.get();
    }

    fs::path dir_;
};

// The replayed interleaving: a copy binds the request channel, then loses the mutex to a copy
// that is still running. When that one leaves, the next start must own both.
TEST_F(PosixInstanceApiTest, ACopyThatLosesTheMutexGivesUpTheChannel)
{
    auto leaving = copy();
    auto leaving_mutex = leaving->create_named_mutex(MUTEX);
    ASSERT_TRUE(leaving_mutex.handle);
    ASSERT_FALSE(leaving_mutex.already_existed);

    auto loser = copy();
    auto loser_event = loser->create_named_event(EVENT);
    ASSERT_TRUE(loser_event.handle);
    auto loser_mutex = loser->create_named_mutex(MUTEX);
    ASSERT_TRUE(loser_mutex.already_existed);
    loser->close_handle(loser_mutex.handle);

    leaving->close_handle(leaving_mutex.handle);
    leaving.reset();

    auto owner = copy();
    auto owner_event = owner->create_named_event(EVENT);
    auto owner_mutex = owner->create_named_mutex(MUTEX);
    ASSERT_FALSE(owner_mutex.already_existed);
    EXPECT_TRUE(reaches(*owner, owner_event.handle));
    // The loser's handle now only sends, and its request reaches the owner too.
    auto waited =
        std::async(std::launch::async, [&] { return owner->wait_event(owner_event.handle); });
    EXPECT_TRUE(loser->set_event(loser_event.handle));
    ASSERT_EQ(waited.wait_for(3s), std::future_status::ready);
    EXPECT_TRUE(waited.get());
    loser->close_handle(loser_event.handle);
    owner->close_handle(owner_event.handle);
    owner->close_handle(owner_mutex.handle);
}

// A departing owner lets go of the mutex a moment before its channel: the new owner waits for
// the channel rather than run deaf.
TEST_F(PosixInstanceApiTest, TheNewOwnerTakesTheChannelADepartingOwnerStillHeld)
{
    auto departing = copy();
    auto old_event = departing->create_named_event(EVENT);
    auto old_mutex = departing->create_named_mutex(MUTEX);
    ASSERT_FALSE(old_mutex.already_existed);
    departing->close_handle(old_mutex.handle);

    auto owner = copy();
    auto owner_event = owner->create_named_event(EVENT);
    EXPECT_TRUE(owner_event.already_existed);
    std::thread leave([&] {
        std::this_thread::sleep_for(200ms);
        departing->close_handle(old_event.handle);
    });
    auto owner_mutex = owner->create_named_mutex(MUTEX);
    leave.join();
    ASSERT_FALSE(owner_mutex.already_existed);
    EXPECT_TRUE(reaches(*owner, owner_event.handle));
    owner->close_handle(owner_event.handle);
    owner->close_handle(owner_mutex.handle);
}

// Two copies starting at once, many times over: whichever gets the mutex receives the requests.
TEST_F(PosixInstanceApiTest, ConcurrentStartsLeaveTheMutexOwnerListening)
{
    for (int round = 0; round < 40; ++round) {
        SCOPED_TRACE(round);
        auto a = copy();
        auto b = copy();
        struct Claim {
            qs::platform::NamedObject event, mutex;
        };
        const auto start = [](InstanceApi& api) {
            Claim c;
            c.event = api.create_named_event(EVENT);
            c.mutex = api.create_named_mutex(MUTEX);
            return c;
        };
        auto fa = std::async(std::launch::async, [&] { return start(*a); });
        auto fb = std::async(std::launch::async, [&] { return start(*b); });
        Claim ca = fa.get();
        Claim cb = fb.get();
        ASSERT_NE(ca.mutex.already_existed, cb.mutex.already_existed);
        InstanceApi& owner = ca.mutex.already_existed ? *b : *a;
        Claim& owned = ca.mutex.already_existed ? cb : ca;
        Claim& lost = ca.mutex.already_existed ? ca : cb;
        InstanceApi& loser = ca.mutex.already_existed ? *a : *b;
        loser.close_handle(lost.event.handle);
        loser.close_handle(lost.mutex.handle);
        EXPECT_TRUE(reaches(owner, owned.event.handle));
        owner.close_handle(owned.event.handle);
        owner.close_handle(owned.mutex.handle);
    }
}

} // namespace

#endif
