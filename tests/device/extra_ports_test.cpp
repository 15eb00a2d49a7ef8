// Ports the system cannot list (a board emulator's pseudo-terminal) are added from the
// environment so the program finds them the way it finds any unknown port.
#include "device/port_enumerator.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using qs::device::PortEnumerator;
using qs::device::PortInfo;

// Checks how extra port paths become listed ports: splitting the colon-separated value, adding the
// paths that exist behind the system's own ports, and taking USB metadata from a text file beside
// a port. FixedEnumerator plays the system listing, with given ports or a failure;
// with_extra_ports() wraps it, or nothing at all, and devices() reduces a listing to its paths.
// Links to /dev/null in the temporary directory stand for live ports, with the process id in their
// names, and the tests remove them themselves.
class FixedEnumerator final : public PortEnumerator {
public:
    explicit FixedEnumerator(std::vector<PortInfo> ports, bool ok = true)
        : ports_(std::move(ports)), ok_(ok)
    {}
    // Appends to ports and keeps what is already there. On failure ports stays untouched and only
    // error is set.
    bool list_ports(std::vector<PortInfo>& ports, std::string& error) override
    {
        if (!ok_) {
            error = "listing failed";
            return false;
        }
        ports.insert(ports.end(), ports_.begin(), ports_.end());
        return true;
    }

private:
    std::vector<PortInfo> ports_;
    bool ok_;
};

// EXPECT is used because a failing ASSERT returns without a value, which a function with a result
// does not allow. After a failed listing it returns whatever was listed.
std::vector<std::string> devices(PortEnumerator& e)
{
    std::vector<PortInfo> ports;
    std::string error;
    EXPECT_TRUE(e.list_ports(ports, error)) << error;
    std::vector<std::string> out;
    for (const auto& p : ports) {
        out.push_back(p.device);
    }
    return out;
}

TEST(ExtraPorts, ParsesSeparatedPathsAndSkipsEmptyParts)
{
    struct Case {
        std::string value;
        std::vector<std::string> paths;
    };
    // "::/tmp/a::" splits into five parts, four of them empty, which leaves one path.
    const Case cases[] = {
        {"", {}},
        {"/tmp/a", {"/tmp/a"}},
        {"/tmp/a:/tmp/b", {"/tmp/a", "/tmp/b"}},
        {"::/tmp/a::", {"/tmp/a"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(qs::device::parse_extra_ports(c.value), c.paths) << c.value;
    }
}

TEST(ExtraPorts, ListedAfterTheSystemPortsOnlyWhileTheyExistAndOnce)
{
    // A link of the kind the emulator keeps; it disappears when the emulator ends.
    const auto link =
        std::filesystem::temp_directory_path() / ("qs-extra-port-" + std::to_string(::getpid()));
    // The link must lead to something that exists, and /dev/null does on any Unix system.
    std::filesystem::create_symlink("/dev/null", link);
    const std::string live = link.string();

    PortInfo system_port;
    system_port.device = "/dev/ttyACM9";
    system_port.vid = 0x2341;
    auto e = qs::device::with_extra_ports(
        std::make_unique<FixedEnumerator>(std::vector<PortInfo>{system_port}),
        {live, "/nonexistent/quillstream-port", live});
    // Three paths went in: the live one twice and one that does not exist. One is left, behind the
    // system port.
    EXPECT_EQ(devices(*e), (std::vector<std::string>{"/dev/ttyACM9", live}));

    std::filesystem::remove(link);
    // The same enumerator is asked again, so existence has to be tested at each listing and not
    // once when it is built.
    EXPECT_EQ(devices(*e), (std::vector<std::string>{"/dev/ttyACM9"}));
}

TEST(ExtraPorts, DescriptionFileGivesThePortItsUsbMetadata)
{
    struct Case {
        std::string text;
        std::optional<std::uint16_t> vid, pid;
        std::string description;
    };
    // Numbers are hexadecimal in either letter case, and a carriage return at the end of a line
    // does no harm. 12345 does not fit 16 bits and zz00 is no number, so both stay unset; lines
    // without a key or a value are passed over, and only the first = splits, so a=b survives as a
    // description. The last text needs its length, 8 + 1 + 8 = 17, because a plain literal would
    // end at the NUL; that NUL spoils the vid.
    const Case cases[] = {
        {"vid=2341\npid=8036\ndescription=Wicket\n", 0x2341, 0x8036, "Wicket"},
        {"vid=2e8a\r\npid=000A\r\n", 0x2E8A, 0x000A, ""},
        {"vid=12345\npid=zz00\nvid\n=\ndescription=a=b", std::nullopt, std::nullopt, "a=b"},
        {"", std::nullopt, std::nullopt, ""},
        {std::string("vid=2341\0pid=8036", 17), std::nullopt, std::nullopt, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        PortInfo info;
        qs::device::parse_port_description(c.text, info);
        EXPECT_EQ(info.vid, c.vid);
        EXPECT_EQ(info.pid, c.pid);
        EXPECT_EQ(info.description, c.description);
        // The hardware id is filled only when both numbers are known.
        EXPECT_EQ(info.hwid.empty(), !(c.vid && c.pid));
    }

    // The listing reads the file beside the port, as the emulator writes it for its link.
    const auto link = std::filesystem::temp_directory_path() /
                      ("qs-described-port-" + std::to_string(::getpid()));
    std::filesystem::create_symlink("/dev/null", link);
    {
        // The enclosing block closes the stream, so the text is in the file before the listing
        // reads it.
        std::ofstream out(link.string() + qs::device::PORT_DESCRIPTION_SUFFIX);
        out << "vid=2341\npid=8036\ndescription=Wicket (Arduino Leonardo)\n";
    }
    // Without a system enumerator the extra ports are the whole listing, so ports[0] is the
    // described one.
    auto e = qs::device::with_extra_ports(nullptr, {link.string()});
    std::vector<PortInfo> ports;
    std::string error;
    ASSERT_TRUE(e->list_ports(ports, error)) << error;
    ASSERT_EQ(ports.size(), 1u);
    EXPECT_EQ(ports[0].vid, std::optional<std::uint16_t>(0x2341));
    EXPECT_EQ(ports[0].hwid, "USB VID:PID=2341:8036");
    std::filesystem::remove(link.string() + qs::device::PORT_DESCRIPTION_SUFFIX);
    std::filesystem::remove(link);
}

TEST(ExtraPorts, OnlyARegularDescriptionFileIsRead)
{
    // On Windows "COM5.port" is the port COM5 itself; reading it waited for the board forever.
    struct Case {
        const char* path;
        bool reserved;
    };
    // Only the digits 1 to 9 make a COM name reserved, so COM0 and COM10 are free. Letter case,
    // directories and the extension do not count, as C:\dev\LPT1.txt shows, but the rest must
    // match whole: console is not con.
    const Case cases[] = {
        {"COM5", true},          {"com9.port", true},     {"C:\\dev\\LPT1.txt", true},
        {"nul", true},           {"/tmp/con.port", true}, {"COM10", false},
        {"COM0", false},         {"/dev/ttyACM0", false}, {"/tmp/qs-board-link", false},
        {"/tmp/console", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(qs::device::is_reserved_device_name(c.path), c.reserved) << c.path;
    }

    // A description that is not a regular file (here a FIFO nobody writes) is not opened: the
    // listing returns at once with the port and no metadata.
    const auto link =
        std::filesystem::temp_directory_path() / ("qs-fifo-port-" + std::to_string(::getpid()));
    std::filesystem::create_symlink("/dev/null", link);
    const std::string fifo = link.string() + qs::device::PORT_DESCRIPTION_SUFFIX;
    // Opening a FIFO for reading blocks until a writer appears, so code that opened it would hang
    // here.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    auto e = qs::device::with_extra_ports(nullptr, {link.string()});
    std::vector<PortInfo> ports;
    std::string error;
    ASSERT_TRUE(e->list_ports(ports, error)) << error;
    ASSERT_EQ(ports.size(), 1u);
    EXPECT_FALSE(ports[0].vid.has_value());
    std::filesystem::remove(fifo);
    std::filesystem::remove(link);
}

// /dev/null exists and could be listed, but the system's failure has to come through with its own
// message and not be hidden by a partial list.
TEST(ExtraPorts, AFailingSystemListingStillFails)
{
    auto e = qs::device::with_extra_ports(
        std::make_unique<FixedEnumerator>(std::vector<PortInfo>{}, false), {"/dev/null"});
    std::vector<PortInfo> ports;
    std::string error;
    EXPECT_FALSE(e->list_ports(ports, error));
    EXPECT_EQ(error, "listing failed");
}

} // namespace
