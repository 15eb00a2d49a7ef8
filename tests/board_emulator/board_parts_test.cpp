// The board's small parts: its key table, the line cutter and the persisted store.

#include "board_emulator/board_keys.h"
#include "board_emulator/config_store.h"
#include "board_emulator/line_splitter.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace qs::emu {
namespace {

// The key vocabulary, as the application writes it, and nothing a real board has no usage for.
TEST(BoardKeys, AcceptsTheKeyVocabularyAndNothingElse)
{
    using namespace std::string_literals;
    struct Case {
        std::string name;
        bool ok;
    };
    const std::vector<Case> cases = {
        {"a", true},
        {"z", true},
        {"0", true},
        {"\\", true},
        {";", true},
        {"'", true},
        {"`", true},
        {"f", true},
        {"f1", true},
        {"f9", true},
        {"f10", true},
        {"f24", true},
        {"num 0", true},
        {"num 9", true},
        {"num enter", true},
        {"num lock", true},
        {"num /", true},
        {"num +", true},
        {"page up", true},
        {"print screen", true},
        {"win", true},
        // Shifted characters, other scripts and upper case name no key of their own.
        {"A", false},
        {"!", false},
        {"|", false},
        {"é", false},
        {"\xed\x95\x9c", false},
        {"f01", false},
        {"f25", false},
        {"f0", false},
        {"num 12", false},
        {"num", false},
        {"num x", false},
        {" a", false},
        {"a ", false},
        {"page  up", false},
        {"menu", false},
        {"Page Up", false},
        {"", false},
        {"\x01", false},
        {"\x7f", false},
        {"\xed\xa0\x80", false},
        {"\xc0\xaf", false},
        {"\xff", false},
        {"ab", false},
        {"\0"s, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(board_key_supported(c.name), c.ok) << '"' << c.name << '"';
    }
}

std::vector<LineSplitter::Piece> cut(LineSplitter& s, const std::vector<std::string>& feeds)
{
    std::vector<LineSplitter::Piece> out;
    for (const auto& f : feeds) {
        s.feed(f.data(), f.size(), out);
    }
    return out;
}

TEST(LineSplitter, JoinsReadsAndEndsLinesAtEitherLineEnd)
{
    LineSplitter s(16);
    const auto pieces = cut(s, {"KD|a\r\nK", "P|b", "\rSYNC\n\n\nWT|5"});
    ASSERT_EQ(pieces.size(), 3u);
    EXPECT_EQ(pieces[0].line, "KD|a");
    EXPECT_EQ(pieces[1].line, "KP|b");
    EXPECT_EQ(pieces[2].line, "SYNC");
    // The unfinished line waits for its end, and is forgotten when the port goes away.
    s.reset();
    EXPECT_EQ(cut(s, {"\n"}).size(), 0u);
}

TEST(LineSplitter, DropsAnOverlongLineWholeAndKeepsTheNext)
{
    LineSplitter s(8);
    const auto pieces = cut(s, {"KD|abcdefgh", "ijklmnop", "qrst\nKD|b\n", "123456789\n"});
    ASSERT_EQ(pieces.size(), 3u);
    EXPECT_TRUE(pieces[0].overlong);
    EXPECT_EQ(pieces[0].length, 23u);
    EXPECT_EQ(pieces[0].line, "KD|abcde");
    EXPECT_FALSE(pieces[1].overlong);
    EXPECT_EQ(pieces[1].line, "KD|b");
    EXPECT_TRUE(pieces[2].overlong) << "one byte over the bound is over";
    // Exactly at the bound is fine.
    EXPECT_FALSE(cut(s, {"12345678\n"})[0].overlong);
}

class ConfigStoreFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        char tmpl[] = "/tmp/qs-store-test-XXXXXX";
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        file_ = dir_ / "sub" / "store.txt";
    }
    void TearDown() override
    {
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
    void write_file(const std::string& text)
    {
        std::filesystem::create_directories(file_.parent_path());
        std::ofstream(file_, std::ios::binary) << text;
    }
    std::string read_file() const
    {
        std::ifstream in(file_, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    std::filesystem::path dir_;
    std::filesystem::path file_;
};

TEST_F(ConfigStoreFile, WritesWholeFilesAndLeavesNoTemporaries)
{
    ConfigStore store(file_, 100);
    std::string error;
    ASSERT_TRUE(store.set("eyJhIjoxfQ==", error)) << error;
    EXPECT_EQ(read_file(), "eyJhIjoxfQ==");
    ASSERT_TRUE(store.set("bmV3", error)) << error;
    EXPECT_EQ(read_file(), "bmV3");
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& e :
         std::filesystem::directory_iterator(file_.parent_path())) {
        ++entries;
    }
    EXPECT_EQ(entries, 1u);

    EXPECT_FALSE(store.set(std::string(101, 'A'), error));
    EXPECT_EQ(read_file(), "bmV3") << "an oversized payload replaced the stored one";

    ConfigStore reloaded(file_, 100);
    EXPECT_EQ(reloaded.load(), "");
    EXPECT_EQ(reloaded.payload(), "bmV3");
}

TEST_F(ConfigStoreFile, UnusableFilesAreReportedAndLeftAlone)
{
    struct Case {
        std::string content;
        bool usable;
        std::optional<std::string> payload;
    };
    const std::vector<Case> cases = {
        {"QUJD\n", true, "QUJD"},
        {"  \n", true, std::nullopt},
        {"QUJD\nREVG\n", false, std::nullopt},
        {std::string(300, 'Q'), false, std::nullopt},
    };
    for (const auto& c : cases) {
        write_file(c.content);
        ConfigStore store(file_, 100);
        EXPECT_EQ(store.load().empty(), c.usable) << c.content.substr(0, 20);
        EXPECT_EQ(store.payload(), c.payload) << c.content.substr(0, 20);
        EXPECT_EQ(read_file(), c.content) << "load changed the file";
    }
    ConfigStore missing(dir_ / "none.txt", 100);
    EXPECT_EQ(missing.load(), "");
    EXPECT_FALSE(missing.payload().has_value());
}

} // namespace
} // namespace qs::emu
