// SHA-256 against the standard's examples and the padding's edges, whole and in pieces.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/base/Sha256.h"

using zarn::Sha256;

namespace {

std::string hexOf(const std::string& message) { return Sha256::hex(Sha256::of(message.data(), message.size())); }

// One message and the digest it must give, as 64 lower-case digits, the form that Sha256::hex
// writes. The name only labels failures.
struct Vector {
    const char* name;
    std::string message;
    const char* digest;
};

// FIPS 180-4's examples, and messages of 'a' at each edge of the padding: the length still fits
// in the last block (55), just does not (56, 57), one byte short of a block, a block, one over.
const std::vector<Vector>& vectors() {
    // Built once and shared by the tests. The order matters: other tests take entry 1 as the
    // digest of "abc".
    static const std::vector<Vector> v = {
        {"Empty", "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"Abc", "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"TwoBlocks", "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {"896Bits",
         "abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmnopqrstnopqrstu",
         "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
        {"A55", std::string(55, 'a'), "9f4390f8d30c2dd92ec9f095b65e2b9ae9b0a925a5258e241c9f1e910f734318"},
        {"A56", std::string(56, 'a'), "b35439a4ac6f0948b6d6f9e3c6af0f5f590ce20f1bde7090ef7970686ec6738a"},
        {"A57", std::string(57, 'a'), "f13b2d724659eb3bf47f2dd6af1accc87b81f09f59f2b75e5c0bed6589dfe8c6"},
        {"A63", std::string(63, 'a'), "7d3e74a05d7db15bce4ad9ec0658ea98e3f06eeecf16b4c6fff2da457ddc2f34"},
        {"A64", std::string(64, 'a'), "ffe054fe7ae0cb6dc65c3af9b61d5209f439851db43d0ba5997337df154668eb"},
        {"A65", std::string(65, 'a'), "635361c48bb9eab14198e76ea8ab7f1a41685d6ad62aa9146d301d4f17eb0ae0"},
        {"A119", std::string(119, 'a'), "31eba51c313a5c08226adf18d4a359cfdfd8d2e816b13f4af952f7ea6584dcfb"},
        {"A120", std::string(120, 'a'), "2f3d335432c70b580af0e8e1b3674a7c020d683aa5f73aaaedfdc55af904c21c"},
    };
    return v;
}

// Hashes each message in a single update, so whole blocks go straight from the message to the
// hash.
TEST(Sha256, KnownDigests) {
    for (const Vector& v : vectors()) EXPECT_EQ(hexOf(v.message), v.digest) << v.name;
}

// Pieces of every size give the digest of the whole, and the object starts afresh after finish().
TEST(Sha256, PiecesGiveTheDigestOfTheWhole) {
    for (const Vector& v : vectors()) {
        // The sizes take different ways through update(): 1 and 3 fill the buffer slowly, 63
        // leaves it one byte short, 64 passes whole blocks without buffering, and 65 leaves one
        // byte over each time.
        for (size_t piece : {size_t(1), size_t(3), size_t(63), size_t(64), size_t(65)}) {
            Sha256 s;
            // The empty message skips this loop, so finish() also runs on an object that was never
            // updated.
            for (size_t at = 0; at < v.message.size(); at += piece)
                s.update(v.message.data() + at, std::min(piece, v.message.size() - at));
            EXPECT_EQ(Sha256::hex(s.finish()), v.digest) << v.name << " in pieces of " << piece;
            // No reset is called here: finish() must have cleared the state, the buffered count
            // and the length, or this digest would differ.
            s.update("abc", 3);
            EXPECT_EQ(Sha256::hex(s.finish()), vectors()[1].digest);
        }
    }
}

TEST(Sha256, AMillionAs) {
    const std::string chunk(1000, 'a');
    Sha256 s;
    // 1000 is 15 blocks of 64 and 40 bytes, so the buffered remainder changes from call to call
    // and the topping-up path runs at many offsets.
    for (int i = 0; i < 1000; ++i) s.update(chunk.data(), chunk.size());
    EXPECT_EQ(Sha256::hex(s.finish()), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
}

TEST(Sha256, HexParsing) {
    const std::string good = vectors()[1].digest;
    const auto parsed = Sha256::parseHex(good);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(*parsed, Sha256::of("abc", 3));
    // Upper case must parse to the same digest, although hex() writes lower case.
    std::string upper = good;
    for (char& c : upper) c = char(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_EQ(Sha256::parseHex(upper), parsed);
    // In turn: one digit short, one too many, a letter past f in the last place, nothing at all,
    // and a leading space with the length still 64, which only the digit check can catch.
    for (const std::string& bad : {good.substr(0, 63), good + "0", good.substr(0, 63) + "g", std::string(), " " + good.substr(1)})
        EXPECT_FALSE(Sha256::parseHex(bad)) << bad;
}

}  // namespace
