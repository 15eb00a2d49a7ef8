#include "platform/window_chrome.h"
#include "ui/ui_theme.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using qs::ui::UITheme;

class ThemeFolder : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir = fs::temp_directory_path() /
              ("qs-theme-" + std::to_string(QCoreApplication::applicationPid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
        UITheme::set_asset_dir(dir);
    }
    void TearDown() override
    {
        UITheme::set_asset_dir({});
        fs::remove_all(dir);
    }
    void put(const std::string& relative, const std::string& content = "x")
    {
        fs::create_directories((dir / relative).parent_path());
        std::ofstream(dir / relative, std::ios::binary) << content;
        UITheme::set_asset_dir(dir); // the theme is read once; start over
    }
    QString path(const std::string& relative) const
    {
        return QString::fromStdString((dir / relative).string());
    }
    fs::path dir;
};

TEST_F(ThemeFolder, WithoutAThemeFileTheBuiltInTableHolds)
{
    for (const auto& [key, value] : UITheme::DEFAULT().colors) {
        EXPECT_EQ(UITheme::color(key), value) << key.toStdString();
    }
    for (const auto& [key, value] : UITheme::DEFAULT().metrics) {
        EXPECT_EQ(UITheme::metric(key), value) << key.toStdString();
    }
    EXPECT_EQ(UITheme::color(QStringLiteral("accent")), QStringLiteral("#20C7F2"));
    EXPECT_EQ(UITheme::metric(QStringLiteral("sidebarWidth")), 332);
    EXPECT_EQ(UITheme::color(QStringLiteral("noSuchColour")), QStringLiteral("#FFFFFF"));
    EXPECT_EQ(UITheme::metric(QStringLiteral("noSuchMetric")), 0);
}

// Each theme file, and what it does to a few keys: a file is used whole or not at all, and a
// single entry of the wrong kind keeps that key's built-in value.
TEST_F(ThemeFolder, ThemeFileCases)
{
    struct Case {
        const char* name;
        const char* content;
        const char* accent;
        const char* window;
        int sidebar;
        int radius_panel;
    };
    const char* A = "#20C7F2";
    const char* W = "#070B10";
    const std::vector<Case> cases = {
        {"only accent", R"({"colors": {"accent": "#FF0000"}})", "#FF0000", W, 332, 12},
        {"metrics is a list", R"({"colors": {"accent": "#FF0000"}, "metrics": [1, 2]})", A, W, 332,
         12},
        {"colors is text", R"({"colors": "red", "metrics": {"sidebarWidth": 300}})", A, W, 332, 12},
        {"not json", R"({"colors": {"accent": "#FF0000"})", A, W, 332, 12},
        {"top level is a list", R"([{"colors": {"accent": "#FF0000"}}])", A, W, 332, 12},
        {"empty file", "", A, W, 332, 12},
        {"empty object", "{}", A, W, 332, 12},
        {"null member", R"({"colors": null})", A, W, 332, 12},
        {"both sections", R"({"colors": {"window": "#101010"}, "metrics": {"sidebarWidth": 300}})",
         A, "#101010", 300, 12},
        {"fraction truncated toward zero", R"({"metrics": {"sidebarWidth": 299.9,
            "radiusPanel": -3.7}})",
         A, W, 299, -3},
        {"wrong kinds per entry", R"({"colors": {"accent": 5, "window": "no colour"},
            "metrics": {"sidebarWidth": "300", "radiusPanel": true}})",
         A, W, 332, 12},
        {"other members ignored", R"({"name": "x", "colors": {"accent": "red"}})", "red", W, 332,
         12},
    };
    for (const auto& c : cases) {
        put("ui_theme.json", c.content);
        EXPECT_EQ(UITheme::color(QStringLiteral("accent")), QString::fromLatin1(c.accent))
            << c.name;
        EXPECT_EQ(UITheme::color(QStringLiteral("window")), QString::fromLatin1(c.window))
            << c.name;
        EXPECT_EQ(UITheme::metric(QStringLiteral("sidebarWidth")), c.sidebar) << c.name;
        EXPECT_EQ(UITheme::metric(QStringLiteral("radiusPanel")), c.radius_panel) << c.name;
        EXPECT_EQ(UITheme::color(QStringLiteral("textMuted")), QStringLiteral("#667784")) << c.name;
        EXPECT_EQ(UITheme::metric(QStringLiteral("iconNormal")), 38) << c.name;
    }
}

TEST_F(ThemeFolder, KeysTheFileAddsAreAvailableAndTheFileIsReadOnce)
{
    put("ui_theme.json", R"({"colors": {"glow": "#123456"}, "metrics": {"gutter": 9}})");
    EXPECT_EQ(UITheme::color(QStringLiteral("glow")), QStringLiteral("#123456"));
    EXPECT_EQ(UITheme::metric(QStringLiteral("gutter")), 9);
    // Changing the file while the program runs changes nothing until the next start.
    std::ofstream(dir / "ui_theme.json") << R"({"colors": {"glow": "#654321"}})";
    EXPECT_EQ(UITheme::color(QStringLiteral("glow")), QStringLiteral("#123456"));
}

TEST_F(ThemeFolder, QcolorReplacesTheAlpha)
{
    const QColor accent = UITheme::qcolor(QStringLiteral("accent"), 110);
    EXPECT_EQ(accent.red(), 0x20);
    EXPECT_EQ(accent.green(), 0xC7);
    EXPECT_EQ(accent.blue(), 0xF2);
    EXPECT_EQ(accent.alpha(), 110);
    EXPECT_EQ(UITheme::qcolor(QStringLiteral("accent")).alpha(), 255);
}

TEST_F(ThemeFolder, AnOverrideServesBothRequestsWhileItsFileExists)
{
    put("svg/home.svg");
    put("svg/home_active.svg");
    EXPECT_EQ(qs::ui::ui_asset_path(QStringLiteral("home")), path("svg/home.svg"));
    put("png_64/neon_home.png");
    EXPECT_EQ(qs::ui::ui_asset_path(QStringLiteral("home")), path("png_64/neon_home.png"));
    EXPECT_EQ(qs::ui::ui_asset_path(QStringLiteral("home"), true), path("png_64/neon_home.png"));
    EXPECT_EQ(qs::ui::ui_asset_path(QStringLiteral("home_active")), path("png_64/neon_home.png"));
    EXPECT_EQ(qs::ui::ui_asset_path(QStringLiteral("home.svg")), path("png_64/neon_home.png"));
}

TEST_F(ThemeFolder, TheActiveSearchOrder)
{
    const QString fallback = path("svg/refresh.svg");
    EXPECT_EQ(qs::ui::ui_asset_path(QStringLiteral("refresh"), true), fallback);
    put("png_64/refresh_active.png");
    EXPECT_EQ(qs::ui::ui_asset_path(QStringLiteral("refresh"), true),
              path("png_64/refresh_active.png"));
    put("png_32/refresh_active.png");
    EXPECT_EQ(qs::ui::ui_asset_path(QStringLiteral("refresh"), true),
              path("png_32/refresh_active.png"));
    put("svg/refresh_active.svg");
    EXPECT_EQ(qs::ui::ui_asset_path(QStringLiteral("refresh"), true),
              path("svg/refresh_active.svg"));
    // The plain request never takes the active image.
    EXPECT_EQ(qs::ui::ui_asset_path(QStringLiteral("refresh")), fallback);
    // A name that already says active is not suffixed twice, and an extension is ignored.
    put("svg/search_active.svg");
    EXPECT_EQ(qs::ui::ui_asset_path(QStringLiteral("search_active"), true),
              path("svg/search_active.svg"));
    EXPECT_EQ(qs::ui::ui_asset_path(QStringLiteral("search_active.png"), true),
              path("svg/search_active.svg"));
    EXPECT_TRUE(qs::ui::ui_icon(QStringLiteral("missing")).isNull());
}

TEST_F(ThemeFolder, IconsRenderAtTheRequestedSize)
{
    put("svg/settings.svg",
        R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24"><circle cx="12" cy="12"
        r="9" fill="none" stroke="#20C7F2" stroke-width="2"/></svg>)");
    const QPixmap pixmap = qs::ui::ui_pixmap(QStringLiteral("settings"), 26);
    ASSERT_FALSE(pixmap.isNull()) << "the SVG image plugin is missing";
    EXPECT_EQ(pixmap.size(), QSize(26, 26));
    EXPECT_TRUE(qs::ui::ui_pixmap(QStringLiteral("missing"), 26).isNull());
}

TEST(TitleBarColours, HexTextBecomesAColorref)
{
    struct Case {
        const char* text;
        std::optional<std::uint32_t> expected;
    };
    for (const Case& c : std::vector<Case>{
             {"#070B10", 0x07u + 0x0Bu * 256 + 0x10u * 65536},
             {"1A2934", 0x1Au + 0x29u * 256 + 0x34u * 65536},
             {"#f2f6f9", 0xF2u + 0xF6u * 256 + 0xF9u * 65536},
             {"#FFF", std::nullopt},
             {"#12345G", std::nullopt},
             {"red", std::nullopt},
             {"", std::nullopt},
             {"#1234567", std::nullopt},
         }) {
        EXPECT_EQ(qs::platform::colorref_from_hex(c.text), c.expected) << c.text;
    }
}

} // namespace
