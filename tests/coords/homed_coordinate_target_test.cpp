// Re-resolving stored absolute moves against the window in front at play time: plain positions
// on unscaled monitors, homed targets in window units on scaled ones, metadata that follows a
// moved or resized window, and every kind of mismatch or damage falling back on the stored
// screen position.

#include "coords_test_support.h"

#include "coords/coordinate_meta.h"
#include "coords/homed_coordinate_target.h"
#include "model/action_model.h"
#include "platform/process_info.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>

namespace qs::coords {

// Gives text such as "homed (200,100) screen (600,350) home 1056x856". A mode other than homed is
// printed as "feedback".
void PrintTo(const device::PointerTarget& t, std::ostream* os)
{
    *os << (t.mode == device::PointerTarget::Mode::homed ? "homed" : "feedback") << " (" << t.x
        << "," << t.y << ") screen (" << t.screen_x << "," << t.screen_y << ") home "
        << t.home_width << "x" << t.home_height;
}

namespace {

using platform::NativeWindow;
using platform::ScreenPoint;
using platform::sim::SimDesktop;
using platform::sim::WindowSpec;
using testing::desk_with_monitor;
using testing::target_window;
using Json = nlohmann::ordered_json;

// Expected result for a scaled monitor: x and y are window units, screen_x and screen_y the pixel
// those units land on. In the cases below home_w and home_h are the client size in units plus 256,
// so 800 x 600 gives 1056 x 856.
device::PointerTarget homed(int x, int y, int screen_x, int screen_y, int home_w, int home_h)
{
    return {device::PointerTarget::Mode::homed, x, y, screen_x, screen_y, home_w, home_h};
}

// Expected result on an unscaled monitor, where units and pixels are the same size: the aim and
// the screen position are one and the same point, and the home size stays 0 because nothing is
// pushed into a corner.
device::PointerTarget feedback(int x, int y)
{
    return {device::PointerTarget::Mode::feedback, x, y, x, y, 0, 0};
}

// Builds the stored move that a script would hold. A null meta_json leaves coord_meta at its
// default, while other text is parsed as JSON, so it must be well formed even when its content is
// deliberately of the wrong shape.
model::ActionModel abs_action(int x, int y, const char* meta_json)
{
    model::ActionModel a;
    a.action_type = model::ActionType::mouse_move_abs;
    a.x = x;
    a.y = y;
    if (meta_json != nullptr) {
        a.coord_meta = Json::parse(meta_json);
    }
    return a;
}

// Metadata as a capture in Target.exe would have stored it, with the given "client".
std::string target_meta(const char* client)
{
    // `client` is pasted in without quotes, so a case can put a string, an object or null in its
    // place as long as the text is valid JSON. The names are stored in lower case although the
    // window reports Target.exe and TargetFrame, so matching has to ignore case.
    return std::string(R"({"v":1,"mode":"client_home","client":)") + client +
           R"(,"exe":"target.exe","class":"targetframe","dpi":[96,144]})";
}

// One resolution against a single window in front. An empty `expected` means that no window target
// was found and the stored screen position is to be played.
struct Case {
    const char* what;
    unsigned dpi;
    int width, height;               // the client of an unaware window at (300, 200), in units
    std::optional<std::string> meta; // nullopt: an action without metadata
    // Serves both as the action's own x and y and as the position handed to the resolver.
    ScreenPoint target;
    std::optional<device::PointerTarget> expected;
};

// Builds a new desktop for each case, so no window or foreground state carries over from one case
// to the next.
std::optional<device::PointerTarget> resolve_case(const Case& c)
{
    SimDesktop desk(desk_with_monitor(c.dpi));
    // The resolver asks the desktop for the window in front, so adding the window without bringing
    // it forward would not be enough.
    desk.set_foreground(desk.add_window(target_window({300, 200}, c.width, c.height)));
    const model::ActionModel action =
        abs_action(c.target.x, c.target.y, c.meta ? c.meta->c_str() : nullptr);
    return resolve_homed_coordinate_target(desk, &action, c.target.x, c.target.y);
}

// Without usable metadata, a position inside the client's pixels is converted: (600 - 300) / 1.5 =
// 200 and (350 - 200) / 1.5 = 100. A position outside them but within 800 x 600 is read as units
// already: 150 * 1.5 + 300 = 525 and 40 * 1.5 + 200 = 260. At 100 % neither reading applies and
// the result is empty.
TEST(HomedCoordinateTarget, StoredPositionsWithoutMetadata)
{
    const Case cases[] = {
        {"100 %: the stored screen position, inside a window",
         96,
         800,
         600,
         std::nullopt,
         {600, 350},
         std::nullopt},
        {"100 %: and outside", 96, 800, 600, std::nullopt, {50, 50}, std::nullopt},
        // 800 x 600 units stretched to 1200 x 900 pixels at (300, 200).
        {"150 %: a point in the client becomes window units",
         144,
         800,
         600,
         std::nullopt,
         {600, 350},
         homed(200, 100, 600, 350, 1056, 856)},
        // 151 / 1.5 = 100.67 -> 101; back on the screen 101 * 1.5 = 151.5 -> 152 (even).
        {"150 %: rounding both ways",
         144,
         800,
         600,
         std::nullopt,
         {603, 351},
         homed(202, 101, 603, 352, 1056, 856)},
        // 1199 / 1.5 = 799.3 -> 799 units, which start at 1198.5 -> 1198 pixels in.
        {"150 %: the last pixel of the client",
         144,
         800,
         600,
         std::nullopt,
         {1499, 1099},
         homed(799, 599, 1498, 1098, 1056, 856)},
        {"150 %: outside the client but inside its unit size: already window units",
         144,
         800,
         600,
         std::nullopt,
         {150, 40},
         homed(150, 40, 525, 260, 1056, 856)},
        {"150 %: outside both", 144, 800, 600, std::nullopt, {2000, 1500}, std::nullopt},
        {"a mode this version does not know is no metadata",
         144,
         800,
         600,
         R"({"v":2,"mode":"window_fraction","client":[1,1,3,3]})",
         {600, 350},
         homed(200, 100, 600, 350, 1056, 856)},
        {"metadata that is not an object is no metadata",
         96,
         800,
         600,
         "[1,1,3,3]",
         {600, 350},
         std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(resolve_case(c), c.expected);
    }
}

// A saved point is scaled by (present size - 1) / (saved size - 1), which maps the first pixel to
// the first and the last to the last: 799 * 1599 / 799 = 1599, and 300 + 1599 = 1899. Points
// beyond the saved size are clamped first, so 50 in a width of 3 becomes 2, then 2 * 99 / 2 = 99,
// giving 399 on the screen; -4 becomes 0, giving 200.
TEST(HomedCoordinateTarget, MetadataIsScaledToThePresentClient)
{
    const Case cases[] = {
        // 1 * 5 / 2 = 2.5 goes to the even 2, not to 3; 2 units are 3 pixels at 150 %.
        {"150 %: [1, 1, 3, 3] against 6 x 6 units",
         144,
         6,
         6,
         target_meta("[1,1,3,3]"),
         {0, 0},
         homed(2, 2, 303, 203, 262, 262)},
        {"100 %: the same point is steered to",
         96,
         6,
         6,
         target_meta("[1,1,3,3]"),
         {0, 0},
         feedback(302, 202)},
        // 200 * 999 / 799 = 250.06; 100 * 699 / 599 = 116.69; 117 * 1.5 = 175.5 -> 176.
        {"150 %: a window that grew",
         144,
         1000,
         700,
         target_meta("[200,100,800,600]"),
         {0, 0},
         homed(250, 117, 675, 376, 1256, 956)},
        {"100 %: corner pixels stay corner pixels",
         96,
         1600,
         1200,
         target_meta("[799,599,800,600]"),
         {0, 0},
         feedback(1899, 1399)},
        {"a saved point beyond the saved size is held inside",
         96,
         100,
         100,
         target_meta("[50,-4,3,3]"),
         {0, 0},
         feedback(399, 200)},
        {"the stored screen position does not matter",
         96,
         6,
         6,
         target_meta("[1,1,3,3]"),
         {5000, -5000},
         feedback(302, 202)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(resolve_case(c), c.expected);
    }
}

// The process name decides when there is one: "target.exe" resolves although the class "x"
// differs. The class counts only when the process name is empty, and metadata that names neither
// is accepted for the window in front. Several mismatches use (0, 0), which lies inside 6 x 6
// units and would be read as window units if there were no metadata, so their empty result shows
// that a mismatch also rules out that reading.
TEST(HomedCoordinateTarget, TheCapturingProgramMustBeInFront)
{
    // [1, 1, 3, 3] against 6 x 6 units: 1 * 5 / 2 = 2.5 rounds to the even 2, which is 3 pixels in
    // at 150 %, so 303 and 203. The home size is 6 + 256 = 262.
    const device::PointerTarget on_target = homed(2, 2, 303, 203, 262, 262);
    // `names` continues an open JSON object, so it has to start with a comma or be empty.
    const auto meta = [](const char* names) {
        return std::string(R"({"v":1,"mode":"client_home","client":[1,1,3,3])") + names + "}";
    };
    const Case cases[] = {
        {"same program", 144, 6, 6, meta(R"(,"exe":"target.exe","class":"x")"), {0, 0}, on_target},
        {"names compare trimmed and in any case",
         144,
         6,
         6,
         meta(R"(,"exe":"  TARGET.EXE ","class":"")"),
         {0, 0},
         on_target},
        {"another program",
         144,
         6,
         6,
         meta(R"(,"exe":"other.exe","class":"targetframe")"),
         {600, 350},
         std::nullopt},
        {"no process name: a matching class will do",
         144,
         6,
         6,
         meta(R"(,"exe":"","class":"TargetFrame")"),
         {0, 0},
         on_target},
        {"no process name and another class",
         144,
         6,
         6,
         meta(R"(,"exe":"","class":"OtherFrame")"),
         {0, 0},
         std::nullopt},
        {"no names at all", 144, 6, 6, meta(""), {0, 0}, on_target},
        {"a process name that is not text", 144, 6, 6, meta(R"(,"exe":5)"), {0, 0}, std::nullopt},
        {"a class that is not text",
         144,
         6,
         6,
         meta(R"(,"exe":null,"class":["a"])"),
         {0, 0},
         std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(resolve_case(c), c.expected);
    }
}

// "client" must be an array of exactly four values that convert to whole numbers in range, with
// both saved sizes above 1, because the scale divides by the saved size minus 1. One bad value
// rejects the whole array; there is no partial use of the good ones.
TEST(HomedCoordinateTarget, DamagedClientValuesFallBackOnTheScreenPosition)
{
    const device::PointerTarget on_target = homed(2, 2, 303, 203, 262, 262);
    struct Client {
        const char* client;
        // True when the values amount to [1, 1, 3, 3] after conversion, so that the common
        // on_target applies.
        bool resolves;
    };
    // Numbers and texts are treated differently: the number 1.9 is cut to 1, but the text "1.5" is
    // refused. Booleans and null do not count as 1 or 0. The large values check the range: 1e12
    // and 9999999999 do not fit a 32-bit int, and 18446744073709551615 is the largest unsigned
    // 64-bit value.
    const Client clients[] = {
        {R"([1,1,3,3])", true},
        {R"(["1"," 1","+3","3"])", true}, // texts of whole numbers convert
        {R"([1.9,1.2,3.7,3.0])", true},   // fractions are cut: [1, 1, 3, 3]
        {R"([1,1,3])", false},
        {R"([1,1,3,3,3])", false},
        {R"([1,1,1,3])", false}, // a saved width of 1 has no scale
        {R"([1,1,3,0])", false},
        {R"([1,1,-3,3])", false},
        {R"(["a",1,3,3])", false},
        {R"(["1.5",1,3,3])", false},
        {R"(["+-1",1,3,3])", false},
        {R"([true,1,3,3])", false},
        {R"([null,1,3,3])", false},
        {R"([[1],1,3,3])", false},
        {R"([1e12,1,3,3])", false},
        {R"([1,1,3,9999999999])", false},
        {R"([1,1,3,18446744073709551615])", false},
        {R"("1,1,3,3")", false},
        {R"({"x":1})", false},
        {R"(null)", false},
    };
    for (const Client& c : clients) {
        SCOPED_TRACE(c.client);
        // The client covers 9 x 9 pixels from (300, 200), so (600, 350) is outside it in pixels as
        // well as in units.
        const Case k{"", 144, 6, 6, target_meta(c.client), {600, 350}, std::nullopt};
        // The explicit std::optional gives both branches of the conditional a common type; a bare
        // PointerTarget and std::nullopt have none.
        EXPECT_EQ(resolve_case(k), c.resolves ? std::optional(on_target) : std::nullopt);
    }

    // Metadata without "client" at all is just as damaged.
    const Case missing{
        "",         144,         6, 6, R"({"v":1,"mode":"client_home","exe":"target.exe"})",
        {600, 350}, std::nullopt};
    EXPECT_EQ(resolve_case(missing), std::nullopt);
}

TEST(HomedCoordinateTarget, NothingIsResolvedWithoutAForeignWindowInFront)
{
    SimDesktop desk(desk_with_monitor(144));
    const model::ActionModel action =
        abs_action(600, 350, target_meta("[200,100,800,600]").c_str());
    EXPECT_EQ(resolve_homed_coordinate_target(desk, &action, 600, 350), std::nullopt)
        << "bare desktop";

    // Our own window (the editor, say) in front: play to the stored screen position.
    WindowSpec own = target_window({300, 200}, 800, 600);
    // Giving the window this test's own process id is what makes it "our own".
    own.pid = platform::current_process_id();
    const NativeWindow own_window = desk.add_window(own);
    desk.set_foreground(own_window);
    EXPECT_EQ(resolve_homed_coordinate_target(desk, &action, 600, 350), std::nullopt);
    // A null action is allowed and stands for a position without metadata; it does not get round
    // the check for our own window.
    EXPECT_EQ(resolve_homed_coordinate_target(desk, nullptr, 600, 350), std::nullopt);

    // The same window of another process resolves, with or without an action.
    desk.close_window(own_window);
    desk.set_foreground(desk.add_window(target_window({300, 200}, 800, 600)));
    // Both calls reach the same target by different routes. With the action, the saved 200 of 800
    // is scaled by 799 / 799 and stays 200; without it, the pixel is converted: (600 - 300) / 1.5
    // = 200.
    EXPECT_EQ(resolve_homed_coordinate_target(desk, &action, 600, 350),
              homed(200, 100, 600, 350, 1056, 856));
    EXPECT_EQ(resolve_homed_coordinate_target(desk, nullptr, 600, 350),
              homed(200, 100, 600, 350, 1056, 856));
}

// Captured, saved, read back, and played after the window moved and grew.
TEST(HomedCoordinateTarget, ACapturedPointFollowsItsWindow)
{
    // The sizes 401 x 301 and 801 x 601 make a quarter of (size - 1) come out whole in units: 100
    // and 75 before, 200 and 150 after. At 150 % the capture is at pixel offsets 150 and 112, and
    // 112 / 1.5 = 74.67 rounds back to 75.
    for (const unsigned dpi : {96U, 144U}) {
        SCOPED_TRACE(dpi);
        SimDesktop desk(desk_with_monitor(dpi));
        const NativeWindow w = desk.add_window(target_window({300, 200}, 401, 301));
        desk.set_foreground(w);
        const platform::ScreenRect before = desk.client_screen_rect(w);
        // A quarter of the way into the client.
        const int capture_x = before.left + (before.width() - 1) / 4;
        const int capture_y = before.top + (before.height() - 1) / 4;
        const model::ActionModel captured = make_mouse_abs_action(desk, capture_x, capture_y);
        // Without metadata the point could not follow the window, so the rest of the test would
        // have nothing to check.
        ASSERT_FALSE(captured.coord_meta.empty());

        std::string error;
        // Goes through actual JSON text and not just the in-memory object, so a value that changes
        // type or is lost when written or parsed shows up in the comparison below.
        const auto reloaded =
            model::ActionModel::from_dict(Json::parse(captured.to_dict().dump()), &error);
        ASSERT_TRUE(reloaded.has_value()) << error;
        EXPECT_EQ(*reloaded, captured);

        desk.move_window(w, {900, 700}, 801, 601);
        const platform::ScreenRect after = desk.client_screen_rect(w);
        // Passes the old capture position, which no longer matches the moved window; a right
        // answer can therefore come only from the metadata.
        const auto target = resolve_homed_coordinate_target(desk, &*reloaded, capture_x, capture_y);
        ASSERT_TRUE(target.has_value());
        // The same quarter, measured in the new client rectangle. At 150 % that is 300 and 225
        // pixels in, exactly 200 and 150 units.
        const ScreenPoint expected{after.left + (after.width() - 1) / 4,
                                   after.top + (after.height() - 1) / 4};
        EXPECT_EQ((ScreenPoint{target->screen_x, target->screen_y}), expected);
        if (dpi == 96U) {
            EXPECT_EQ(*target, feedback(expected.x, expected.y));
        } else {
            EXPECT_EQ(target->mode, device::PointerTarget::Mode::homed);
            EXPECT_EQ((ScreenPoint{target->x, target->y}), (ScreenPoint{200, 150}));
        }
    }
}

} // namespace
} // namespace qs::coords
