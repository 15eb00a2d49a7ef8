// A played action list that held an absolute move closes the board's coordinate section once at
// its end, whether the move got there or not; other lists never do.

#include "engine_fixture.h"

#include "platform/desktop_api.h"

namespace qs::engine::test {
namespace {

using AbsoluteMoveRunner = EngineFixture;

model::ActionModel abs_move(int x, int y)
{
    model::ActionModel a = act("mouse_move_abs");
    a.x = x;
    a.y = y;
    return a;
}

TEST_F(AbsoluteMoveRunner, ListsWithAbsoluteMovesEndWithCendWhateverTheMoveDid)
{
    // This board's reports go to a recorder, not to the desktop, so the pointer stays where it
    // is: a move to it succeeds at once, a move anywhere else never arrives.
    platform::ScreenPoint here;
    ASSERT_TRUE(platform::desktop_api().cursor_pos(here));
    struct Case {
        const char* what;
        std::vector<model::ActionModel> actions;
        bool cend;
        bool rest_played;
    };
    const Case cases[] = {
        {"reached", {tap("a"), abs_move(here.x, here.y), tap("b")}, true, true},
        {"missed", {tap("a"), abs_move(here.x + 600, here.y), tap("b")}, true, false},
        {"relative only", {tap("a"), rel(10, 0), tap("b")}, false, true},
    };
    std::size_t runs = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        board_->clear_log();
        use({macro("m", "f1", "once", c.actions)});
        press("m");
        release("m");
        ASSERT_TRUE(wait_log("[m] 한 번 실행 완료", 10.0, ++runs));
        ASSERT_TRUE(wait_idle(5.0));
        const auto lines = board_lines();
        EXPECT_EQ(count_of(lines, "CEND"), c.cend ? 1u : 0u);
        EXPECT_EQ(count_of(lines, "KP|b"), c.rest_played ? 1u : 0u);
        if (c.cend) {
            EXPECT_GT(index_of(lines, "CEND"), index_of(lines, "KP|a"));
            EXPECT_GT(index_of(lines, "CEND"), index_of(lines, "KP|b"));
        }
        if (!c.rest_played) {
            EXPECT_EQ(log_count("  ! 좌표로 이동 / X:" + std::to_string(here.x + 600) +
                                ", Y:" + std::to_string(here.y) + " 실패로 다음 동작 중단"),
                      1u);
        }
    }
}

} // namespace
} // namespace qs::engine::test
