/*
 * Checks the parts of the updater that need no network: ordering version texts, turning a manifest
 * body into a record or a message for the user, and working out the connection settings. The tests
 * share no state. They are mainly tables of inputs and expected results, run in loops that name
 * the failing row. The environment is replaced by a map behind a reader function, so the settings
 * can be changed between calls without touching the process's real variables.
 */
#include "update/update_connection.h"
#include "update/update_manifest.h"
#include "update/update_version.h"

#include <gtest/gtest.h>

#include <map>

namespace {

using qs::update::is_newer_version;
using qs::update::parse_update_manifest;
using qs::update::parse_version;

TEST(UpdateVersion, ComparesAsIntegerSequences)
{
    struct Case {
        const char* offered;
        const char* current;
        bool newer;
    };
    // Parts are compared as numbers, so 10 is above 9 and 2 is below 10. When one version runs out
    // of parts the longer one is newer, as with 1.0.2.0. In "1.x.2" the middle part counts as 0,
    // which gives 1, 0, 2 and beats 1, 0, 1.
    const Case cases[] = {
        {"1.0.10", "1.0.9", true},  {"1.0.9", "1.0.10", false},
        {"v1.0.2", "1.0.2", false}, {"1.0.2-beta", "1.0.2", false},
        {"1.0.2.0", "1.0.2", true}, {"1.0.3", "1.0.2", true},
        {" Vv2 ", "1.9.9", true},   {"", "0", false},
        {"1.x.2", "1.0.1", true},   {"2", "10", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(is_newer_version(c.offered, c.current), c.newer)
            << c.offered << " vs " << c.current;
    }
    using V = std::vector<std::uint64_t>;
    EXPECT_EQ(parse_version(""), V{0});
    // Once the spaces and the v are removed no number is left, and the result is a single zero,
    // not an empty list.
    EXPECT_EQ(parse_version(" v "), V{0});
    // A part's number ends at its first non-digit; a part that starts with none is 0.
    EXPECT_EQ(parse_version("1..b3e4"), (V{1, 0, 0}));
    // The last part is "3-rc1" and its number ends at the hyphen. The tag is missing from this
    // result; parse_version_text below returns it.
    EXPECT_EQ(parse_version("1.0.3-rc1"), (V{1, 0, 3}));
    EXPECT_EQ(parse_version("2024.01.15-2"), (V{2024, 1, 15}));
    // A part too long for any integer stays at the largest one instead of wrapping to a small
    // number that would hide a newer version.
    EXPECT_EQ(parse_version("99999999999999999999999.1"),
              (V{std::numeric_limits<std::uint64_t>::max(), 1}));
}

TEST(UpdateVersion, PreReleasesRankBelowTheirRelease)
{
    // Each list is in ascending order: every version is older than all after it and newer than
    // all before it, so no step of the list can offer a downgrade.
    const std::vector<std::vector<const char*>> orders = {
        {"1.0.3-rc1", "1.0.3-rc2", "1.0.3-RC10", "1.0.3", "1.0.4"},
        {"2024.01.15-2", "2024.01.15", "2024.01.16"},
        {"1.0.2-alpha", "1.0.2-alpha.2", "1.0.2-beta", "1.0.2", "1.0.2.0", "1.0.3-rc1"},
        {"1.0.2-1", "1.0.2-beta", "1.0.2"},
        {"0.9.99-rc9", "1.0", "1.0.0-rc1", "1.0.0", "1.0.1-rc1"},
    };
    // The lists fix several rules: RC10 ranks above rc2, so tags ignore case and compare their
    // numbers as numbers; a numeric tag ranks below a word; and further number parts outweigh a
    // tag, so 1.0.0-rc1 is newer than 1.0.
    for (const auto& order : orders) {
        // Every ordered pair is tried, including each version with itself, where i > j is false: a
        // version must not be offered over itself. A list of five gives 25 comparisons.
        for (std::size_t i = 0; i < order.size(); ++i) {
            for (std::size_t j = 0; j < order.size(); ++j) {
                EXPECT_EQ(is_newer_version(order[i], order[j]), i > j)
                    << order[i] << " offered over " << order[j];
            }
        }
    }
    // The same version written differently is never an update.
    for (const auto& [a, b] : std::vector<std::pair<const char*, const char*>>{
             {"v1.0.3-rc1", "1.0.3-rc1"}, {"1.0.3-RC1", "1.0.3-rc1"}, {"1.0.02", "1.0.2"}}) {
        // Tested through the ordering itself, because is_newer_version returns false for an older
        // version as well as for an equal one.
        EXPECT_EQ(qs::update::compare_versions(a, b), std::strong_ordering::equal)
            << a << " vs " << b;
    }
    // Spaces and the leading v are dropped, and the tag keeps its hyphen.
    const auto tagged = qs::update::parse_version_text(" v1.0.3-rc.1 ");
    EXPECT_EQ(tagged.numbers, (std::vector<std::uint64_t>{1, 0, 3}));
    EXPECT_EQ(tagged.pre_release, "-rc.1");
}

TEST(UpdateManifest, NormalisesAndRejectsWithTheUsersMessage)
{
    const std::string digest(64, 'a');
    const std::string upper(64, 'A');
    struct Case {
        std::string body;
        const char* error; // nullptr: accepted
    };
    // The bad digests include one of 63 characters, one of 64 whose last character is not a hex
    // digit, and a number in place of a string. A version of "vV" counts as missing because
    // nothing remains after its prefix is removed.
    const Case cases[] = {
        {R"({"version":" v1.2.3 ","url":" https://h/q.exe ","sha256":")" + upper +
             R"(","notes":" fixes "})",
         nullptr},
        {"\xEF\xBB\xBF{\"version\":\"1\",\"url\":\"u\",\"sha256\":\"" + digest + "\"}", nullptr},
        {R"({"version":"1","url":"u"})", qs::update::MANIFEST_BAD_DIGEST_TEXT},
        {R"({"version":"1","url":"u","sha256":""})", qs::update::MANIFEST_BAD_DIGEST_TEXT},
        {R"({"version":"1","url":"u","sha256":")" + digest.substr(1) + "\"}",
         qs::update::MANIFEST_BAD_DIGEST_TEXT},
        {R"({"version":"1","url":"u","sha256":")" + digest.substr(1) + "g\"}",
         qs::update::MANIFEST_BAD_DIGEST_TEXT},
        {R"({"version":"1","url":"u","sha256":42})", qs::update::MANIFEST_BAD_DIGEST_TEXT},
        {R"({"url":"u","sha256":")" + digest + "\"}", qs::update::MANIFEST_MISSING_FIELDS_TEXT},
        {R"({"version":"vV","url":"u","sha256":")" + digest + "\"}",
         qs::update::MANIFEST_MISSING_FIELDS_TEXT},
        {R"({"version":1.5,"url":"u","sha256":")" + digest + "\"}",
         qs::update::MANIFEST_MISSING_FIELDS_TEXT},
        {R"({"version":"1","url":"  ","sha256":")" + digest + "\"}",
         qs::update::MANIFEST_MISSING_FIELDS_TEXT},
        {R"(["version","1"])", qs::update::MANIFEST_NOT_OBJECT_TEXT},
        {"<html>not found</html>", qs::update::MANIFEST_NOT_OBJECT_TEXT},
        {"", qs::update::MANIFEST_NOT_OBJECT_TEXT},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        std::string error;
        const auto manifest = parse_update_manifest(c.body, error);
        // A row without an error must be accepted; the others must give no manifest and exactly
        // the listed message.
        if (c.error == nullptr) {
            ASSERT_TRUE(manifest) << error;
        } else {
            EXPECT_FALSE(manifest);
            EXPECT_EQ(error, c.error);
        }
    }
    std::string error;
    // The first row is parsed again to look at its fields: surrounding spaces are gone, the
    // version has lost its v and the digest is in lower case.
    const auto manifest = parse_update_manifest(cases[0].body, error);
    ASSERT_TRUE(manifest);
    EXPECT_EQ(manifest->version, "1.2.3");
    EXPECT_EQ(manifest->url, "https://h/q.exe");
    EXPECT_EQ(manifest->sha256, std::string(64, 'a'));
    EXPECT_EQ(manifest->notes, "fixes");
}

TEST(UpdateConnection, EnvironmentOverridesTheUrlAndOnlyLowersLimits)
{
    qs::model::AdvancedOptions options;
    options.update_manifest_url = "https://org.example/quillstream/version.json";
    std::map<std::string, std::string> env;
    // The map is captured by reference, so assigning a new one to env changes what the next call
    // reads. A name that is absent gives nullopt, which differs from a variable set to an empty
    // text.
    const auto reader = [&env](const char* name) -> std::optional<std::string> {
        const auto it = env.find(name);
        return it == env.end() ? std::nullopt : std::optional<std::string>(it->second);
    };

    // With an empty environment the address comes from the options and the limits are the
    // defaults.
    auto c = qs::update::update_connection(options, reader);
    EXPECT_EQ(c.manifest_url, options.update_manifest_url);
    EXPECT_EQ(c.check_timeout, std::chrono::seconds(6));
    EXPECT_EQ(c.download_timeout, std::chrono::seconds(90));
    EXPECT_EQ(c.max_download_bytes, 256LL * 1024 * 1024);
    EXPECT_TRUE(c.ca_file.empty());

    // The check time-out and the size limit lie below their defaults and are taken. The download
    // time-out of 999,999,999 ms is far above 90 s, so the default stays.
    env = {{"QUILLSTREAM_UPDATE_URL", "https://127.0.0.1:9/quillstream/version.json"},
           {"QUILLSTREAM_UPDATE_CA_FILE", "/tmp/ca.pem"},
           {"QUILLSTREAM_UPDATE_CHECK_TIMEOUT_MS", "250"},
           {"QUILLSTREAM_UPDATE_DOWNLOAD_TIMEOUT_MS", "999999999"},
           {"QUILLSTREAM_UPDATE_MAX_DOWNLOAD_BYTES", "2097152"}};
    c = qs::update::update_connection(options, reader);
    EXPECT_EQ(c.manifest_url, "https://127.0.0.1:9/quillstream/version.json");
    EXPECT_EQ(c.ca_file, "/tmp/ca.pem");
    EXPECT_EQ(c.check_timeout, std::chrono::milliseconds(250));
    EXPECT_EQ(c.download_timeout, std::chrono::seconds(90)) << "raised, so ignored";
    EXPECT_EQ(c.max_download_bytes, 2097152);

    // Values that are not plain positive whole numbers leave the default of 6 s in place: "12ms"
    // is not read as 12, nor "1e3" as 1 or 1000.
    for (const char* bad : {"", "-5", "0", "12ms", "1e3"}) {
        env = {{"QUILLSTREAM_UPDATE_CHECK_TIMEOUT_MS", bad}, {"QUILLSTREAM_UPDATE_URL", ""}};
        c = qs::update::update_connection(options, reader);
        EXPECT_EQ(c.check_timeout, std::chrono::seconds(6)) << bad;
        EXPECT_EQ(c.manifest_url, options.update_manifest_url);
    }
}

} // namespace
