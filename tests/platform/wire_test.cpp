// tests/platform/wire_test.cpp: the game server's frames: CRC-32, the byte layout, and the
// incremental reader over split input and broken streams.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/native/wire.h"

namespace vellory::platform::native {
namespace {

std::string Bytes(std::initializer_list<int> values) {
    std::string out;
    for (int v : values) out.push_back(static_cast<char>(v));
    return out;
}

std::vector<Frame> Drain(FrameReader& reader) {
    std::vector<Frame> frames;
    while (auto frame = reader.Next()) frames.push_back(std::move(*frame));
    return frames;
}

// The checksum is the common IEEE one, so any peer computing it the usual way agrees.
TEST(Wire, Crc32MatchesKnownValues) {
    EXPECT_EQ(Crc32(""), 0x00000000u);
    EXPECT_EQ(Crc32("123456789"), 0xCBF43926u);
    EXPECT_EQ(Crc32("The quick brown fox jumps over the lazy dog"), 0x414FA339u);
}

// Length and CRC are big-endian and the payload follows the 9 header bytes untouched.
TEST(Wire, EncodeFrameLaysOutHeaderThenPayload) {
    std::string frame = EncodeFrame(1, "123456789");
    EXPECT_EQ(frame, Bytes({0, 0, 0, 9, 1, 0xCB, 0xF4, 0x39, 0x26}) + "123456789");
    EXPECT_EQ(EncodeFrame(0, ""), Bytes({0, 0, 0, 0, 0, 0, 0, 0, 0}));
}

// Frames come out whole and in order however the stream is cut, including plugin numbers
// above 127 (no sign trouble), an empty payload and multi-byte UTF-8.
TEST(Wire, ReaderReassemblesFramesAtEveryCut) {
    const std::vector<Frame> sent = {{1, R"([{"event":"user.ping"}])"}, {0, ""}, {255, "[\"J\xC3\xBCrgen \xE2\x82\xAC\"]"}};
    std::string stream;
    for (const auto& frame : sent) stream += EncodeFrame(frame.plugin, frame.payload);

    for (std::size_t cut = 0; cut <= stream.size(); ++cut) {
        SCOPED_TRACE(cut);
        FrameReader reader;
        reader.Feed(std::string_view(stream).substr(0, cut));
        auto frames = Drain(reader);
        reader.Feed(std::string_view(stream).substr(cut));
        for (auto& frame : Drain(reader)) frames.push_back(std::move(frame));
        ASSERT_EQ(frames.size(), sent.size());
        for (std::size_t i = 0; i < sent.size(); ++i) {
            EXPECT_EQ(frames[i].plugin, sent[i].plugin);
            EXPECT_EQ(frames[i].payload, sent[i].payload);
        }
        EXPECT_EQ(reader.buffered(), 0u);
        EXPECT_EQ(reader.fault(), FrameReader::Fault::None);
    }

    // Byte by byte, over many frames, nothing is lost as the buffer is compacted.
    FrameReader reader;
    std::size_t count = 0;
    std::string many;
    for (int i = 0; i < 200; ++i) many += EncodeFrame(1, "[" + std::to_string(i) + "]");
    for (char c : many) {
        reader.Feed(std::string_view(&c, 1));
        for (auto& frame : Drain(reader)) EXPECT_EQ(frame.payload, "[" + std::to_string(count++) + "]");
    }
    EXPECT_EQ(count, 200u);
}

// A broken stream faults the reader: earlier frames still come out, nothing after the fault does
// (not even good frames fed later), and only Reset makes it usable again.
TEST(Wire, ReaderFaultsOnBrokenStreams) {
    const std::string good = EncodeFrame(1, "[1]");
    std::string bad_crc = EncodeFrame(1, "[2]");
    bad_crc.back() = '3';
    // A length over the cap is refused from the header alone, before any payload arrives.
    const std::string too_long = Bytes({0x01, 0x00, 0x00, 0x01, 1, 0, 0, 0, 0});
    const std::string huge = Bytes({0xFF, 0xFF, 0xFF, 0xFF, 1, 0, 0, 0, 0});

    struct Case {
        const char* name;
        std::string broken;
        FrameReader::Fault fault;
    };
    const Case cases[] = {
        {"crc mismatch", bad_crc, FrameReader::Fault::HashMismatch},
        {"length over the cap", too_long, FrameReader::Fault::InvalidHeader},
        {"length 0xFFFFFFFF", huge, FrameReader::Fault::InvalidHeader},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FrameReader reader;
        reader.Feed(good + c.broken + good);
        auto frames = Drain(reader);
        ASSERT_EQ(frames.size(), 1u);
        EXPECT_EQ(frames[0].payload, "[1]");
        EXPECT_EQ(reader.fault(), c.fault);
        reader.Feed(good);
        EXPECT_FALSE(reader.Next());

        reader.Reset();
        EXPECT_EQ(reader.fault(), FrameReader::Fault::None);
        reader.Feed(good);
        EXPECT_EQ(Drain(reader).size(), 1u);
    }

    // The largest allowed length is only an incomplete frame, not a fault.
    FrameReader reader;
    std::string at_cap = Bytes({0, 0, 0, 0, 1, 0, 0, 0, 0});
    at_cap[0] = static_cast<char>(kMaxFramePayload >> 24);
    at_cap[1] = static_cast<char>((kMaxFramePayload >> 16) & 0xFF);
    reader.Feed(at_cap);
    EXPECT_FALSE(reader.Next());
    EXPECT_EQ(reader.fault(), FrameReader::Fault::None);
}

}  // namespace
}  // namespace vellory::platform::native
