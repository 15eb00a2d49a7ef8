// SHA-256, Base64 and the stored configuration payload.

#include "device/base64.h"
#include "device/device_config.h"
#include "device/sha256.h"

#include <gtest/gtest.h>

#include <string>

namespace qs::device {
namespace {

using nlohmann::ordered_json;

// Fixes the exact bytes of what is stored on the board: SHA-256 and Base64 are checked against
// known vectors first, then the configuration code built on such pieces. encode_config_payload()
// writes compact JSON as Base64, split_config_chunks() cuts that text into pieces, and
// decode_config_payload() turns the whole back into JSON. device_config_fingerprint() identifies a
// configuration by content, leaving key order and the active profile out. Expected values are
// written out where the bytes matter, and round trips cover the rest.
TEST(Sha256, StandardAndPaddingBoundaryVectors)
{
    struct Case {
        std::string input;
        const char* digest;
    };
    // A mark byte and an 8-byte length follow the input: 55 + 1 + 8 = 64 just fills one block,
    // while 56 needs a second. 119 = 64 + 55 is the same edge one block later, and 1,000,000 =
    // 15625 * 64 leaves the padding a block of its own.
    const Case cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        // Lengths around the 55/56/64-byte points where the length field spills into a block.
        {std::string(55, 'a'), "9f4390f8d30c2dd92ec9f095b65e2b9ae9b0a925a5258e241c9f1e910f734318"},
        {std::string(56, 'a'), "b35439a4ac6f0948b6d6f9e3c6af0f5f590ce20f1bde7090ef7970686ec6738a"},
        {std::string(63, 'a'), "7d3e74a05d7db15bce4ad9ec0658ea98e3f06eeecf16b4c6fff2da457ddc2f34"},
        {std::string(64, 'a'), "ffe054fe7ae0cb6dc65c3af9b61d5209f439851db43d0ba5997337df154668eb"},
        {std::string(65, 'a'), "635361c48bb9eab14198e76ea8ab7f1a41685d6ad62aa9146d301d4f17eb0ae0"},
        {std::string(119, 'a'), "31eba51c313a5c08226adf18d4a359cfdfd8d2e816b13f4af952f7ea6584dcfb"},
        {std::string(1000000, 'a'),
         "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Sha256::hex(c.input), c.digest) << "length " << c.input.size();
    }
}

// The pieces are 1, 62 and 137 bytes long. After two of them 63 bytes wait in the buffer, so the
// third has to complete that block with one byte, pass two whole blocks and leave 8 bytes over.
TEST(Sha256, PiecewiseUpdatesEqualOneShot)
{
    const std::string text(200, 'q');
    Sha256 s;
    s.update(text.substr(0, 1));
    s.update(text.substr(1, 62));
    s.update(text.substr(63));
    const auto d = s.digest();
    std::string hex;
    // The hex text is built here from the raw bytes, high half first, so digest() is compared with
    // hex() and not with itself.
    for (auto b : d) {
        static const char* digits = "0123456789abcdef";
        hex += digits[b >> 4];
        hex += digits[b & 15];
    }
    EXPECT_EQ(hex, Sha256::hex(text));
}

TEST(Base64, Rfc4648VectorsBothWays)
{
    // Lengths 0 to 6 meet each remainder of a division by three: one byte over ends in two =
    // signs, two bytes over in one.
    const std::pair<const char*, const char*> cases[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
    };
    for (const auto& [plain, coded] : cases) {
        EXPECT_EQ(base64_encode(plain), coded);
        std::string back;
        ASSERT_TRUE(base64_decode(coded, back)) << coded;
        EXPECT_EQ(back, plain);
    }
}

// Bytes from 128 up are negative where char is signed, which would give wrong table indexes if
// they were not converted first. 256 = 85 * 3 + 1, so the padded ending is covered too.
TEST(Base64, EveryByteValueRoundTrips)
{
    std::string all;
    for (int i = 0; i < 256; ++i) {
        all.push_back(static_cast<char>(i));
    }
    std::string back;
    ASSERT_TRUE(base64_decode(base64_encode(all), back));
    EXPECT_EQ(back, all);
}

TEST(Base64, DecodingDropsForeignCharactersAndRejectsDanglingBits)
{
    std::string out;
    EXPECT_TRUE(base64_decode("Zm9v\r\nYm Fy", out));
    EXPECT_EQ(out, "foobar");
    EXPECT_TRUE(base64_decode("Zm9v*YmE=", out));
    EXPECT_EQ(out, "fooba");
    // Seven characters carry 42 bits: five whole bytes and two spare bits.
    EXPECT_TRUE(base64_decode("Zm9vYmE", out)) << "missing padding is tolerated";
    EXPECT_EQ(out, "fooba");

    std::string error;
    // Four characters give three bytes; the fifth adds only 6 bits, too few for another byte. out
    // still held "fooba" from the call before, so finding it empty shows that a failure clears it.
    EXPECT_FALSE(base64_decode("Zm9vY", out, &error));
    EXPECT_FALSE(error.empty());
    EXPECT_TRUE(out.empty());
}

TEST(ConfigPayload, CompactJsonInKeyOrderWithHangulUnescaped)
{
    const auto raw = ordered_json::parse(R"({"name":"한글","x":[1,2]})");
    const auto payload = encode_config_payload(raw);
    ASSERT_TRUE(payload);
    // Same bytes as a compact, ensure_ascii-off dump elsewhere would give.
    EXPECT_EQ(*payload, "eyJuYW1lIjoi7ZWc6riAIiwieCI6WzEsMl19");
    std::string bytes;
    ASSERT_TRUE(base64_decode(*payload, bytes));
    EXPECT_EQ(bytes, "{\"name\":\"한글\",\"x\":[1,2]}");

    // A JSON type that sorts its keys would put alpha first, and the bytes would differ.
    const auto keyed = ordered_json::parse(R"({"zeta":1,"alpha":2})");
    ASSERT_TRUE(base64_decode(*encode_config_payload(keyed), bytes));
    EXPECT_EQ(bytes, R"({"zeta":1,"alpha":2})") << "keys must keep their order";
}

TEST(ConfigPayload, DecodeRestoresValueAndKeyOrder)
{
    const auto raw = ordered_json::parse(
        R"({"version":2,"profiles":[{"id":"default","name":"기본"}],"macros":[{"name":"매크로 1"}]})");
    const auto back = decode_config_payload(*encode_config_payload(raw));
    ASSERT_TRUE(back);
    // A changed key order changes the dumped text, so this compares order as well as values.
    EXPECT_EQ(back->dump(), raw.dump());
}

TEST(ConfigPayload, UndecodablePayloadsFailWithReason)
{
    const std::string not_utf8 = base64_encode("{\"a\":\"\xff\xfe\"}");
    const std::string not_json = base64_encode("{not json");
    // Each payload fails for its own reason: nothing at all, nothing left once foreign characters
    // are dropped, a dangling character, bytes that are not UTF-8, and text that is not JSON.
    const std::string cases[] = {"", "!!!!", "Zm9vY", not_utf8, not_json};
    for (const auto& payload : cases) {
        std::string error;
        EXPECT_FALSE(decode_config_payload(payload, &error)) << payload;
        EXPECT_FALSE(error.empty()) << payload;
    }
}

TEST(ConfigPayload, EncodingRefusesTextThatIsNotUtf8)
{
    // \xc3 opens a two-byte sequence, but \x28 cannot continue one. The JSON library throws on
    // such text by default; callers get an empty result and a reason instead.
    ordered_json raw = {{"name", std::string("\xc3\x28")}};
    std::string error;
    EXPECT_FALSE(encode_config_payload(raw, &error));
    EXPECT_FALSE(error.empty());
}

TEST(ConfigPayload, ChunksAreConsecutive180CharacterSlices)
{
    std::string payload;
    // 361 = 180 + 180 + 1 is the shortest length that needs a third chunk. The letters repeat
    // every 26 characters and 180 is no multiple of that, so swapped chunks would not join to the
    // same text.
    for (int i = 0; i < 361; ++i) {
        payload.push_back(static_cast<char>('A' + i % 26));
    }
    const auto chunks = split_config_chunks(payload);
    ASSERT_EQ(chunks.size(), 3u);
    EXPECT_EQ(chunks[0].size(), 180u);
    EXPECT_EQ(chunks[1].size(), 180u);
    EXPECT_EQ(chunks[2].size(), 1u);
    EXPECT_EQ(chunks[0] + chunks[1] + chunks[2], payload);
    EXPECT_EQ(split_config_chunks(std::string(180, 'x')).size(), 1u);
    EXPECT_TRUE(split_config_chunks("").empty());
}

TEST(ConfigContent, DropsOnlyTheActiveProfile)
{
    const auto raw = ordered_json::parse(R"({"version":2,"active_profile_id":"p","profiles":[]})");
    EXPECT_EQ(device_config_content(raw).dump(), R"({"version":2,"profiles":[]})");
    // The legacy form is a bare array. A key of the same name inside one of its elements is not
    // the top-level setting and stays.
    const auto legacy = ordered_json::parse(R"([{"name":"x","active_profile_id":"kept"}])");
    EXPECT_EQ(device_config_content(legacy), legacy);
}

// The two texts hold the same values with the keys swapped at several depths and a different
// active profile. The order of array elements is the same in both.
TEST(ConfigFingerprint, IgnoresKeyOrderAndActiveProfileAtEveryLevel)
{
    const auto a = ordered_json::parse(
        R"({"version":2,"active_profile_id":"a","profiles":[{"name":"기본","id":"default","mappings":{"f1":"m"}}],"macros":[{"name":"한글 매크로","b":{"d":1,"c":2}}]})");
    const auto b = ordered_json::parse(
        R"({"macros":[{"b":{"c":2,"d":1},"name":"한글 매크로"}],"profiles":[{"mappings":{"f1":"m"},"id":"default","name":"기본"}],"active_profile_id":"b","version":2})");
    // Digest of the key-sorted compact form with Hangul unescaped, computed independently.
    EXPECT_EQ(device_config_fingerprint(a),
              "c0a91047b6edc03755fe47ac3772187a574d2af00c1bba5a5967df88d98bce5e");
    EXPECT_EQ(device_config_fingerprint(a), device_config_fingerprint(b));

    // Equality alone would also hold for a fingerprint that ignored the content, so one changed
    // macro name has to change it.
    auto c = a;
    c["macros"][0]["name"] = "다른 이름";
    EXPECT_NE(device_config_fingerprint(a), device_config_fingerprint(c));
}

} // namespace
} // namespace qs::device
