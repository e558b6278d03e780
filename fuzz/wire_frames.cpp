// fuzz/wire_frames.cpp: a byte stream from the game server, fed whole and cut at chosen bytes,
// gives the same frames and the same fault both ways, and the frames encode back to the stream.
#include <algorithm>
#include <cstdlib>
#include <vector>

#include "fuzz/fuzz_world.h"
#include "platform/native/wire.h"

using vellory::platform::native::EncodeFrame;
using vellory::platform::native::Frame;
using vellory::platform::native::FrameReader;

namespace {

// Empties the reader after a feed; bytes of an unfinished frame stay in it for the next one.
void Drain(FrameReader& reader, std::vector<Frame>& frames) {
    while (auto frame = reader.Next()) frames.push_back(std::move(*frame));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    vellory::fuzz::InputReader in(data, size);
    // At most 15 cuts of two bytes each, high byte first, so 1 and 2 give 258. They are read
    // before Rest, which makes the remainder the stream.
    std::vector<std::size_t> cuts(in.Byte() % 16);
    for (auto& cut : cuts) cut = std::size_t(in.Byte()) << 8 | in.Byte();
    const std::string_view stream = in.Rest();

    FrameReader whole;
    std::vector<Frame> whole_frames;
    whole.Feed(stream);
    Drain(whole, whole_frames);

    // The modulus is size + 1 so that a cut may also fall at the very end: in a stream of 10
    // bytes, 25 becomes 3. Equal cuts feed an empty piece.
    for (auto& cut : cuts) cut %= stream.size() + 1;
    std::sort(cuts.begin(), cuts.end());
    // The last piece runs to the end, so both readers get the same bytes in total.
    cuts.push_back(stream.size());
    FrameReader pieces;
    std::vector<Frame> piece_frames;
    std::size_t from = 0;
    for (std::size_t cut : cuts) {
        pieces.Feed(stream.substr(from, cut - from));
        Drain(pieces, piece_frames);
        from = cut;
    }

    // Equal counts are settled here because the loop below indexes both lists with one counter.
    if (whole.fault() != pieces.fault() || whole_frames.size() != piece_frames.size()) std::abort();
    std::string again;
    for (std::size_t i = 0; i < whole_frames.size(); ++i) {
        if (whole_frames[i].plugin != piece_frames[i].plugin || whole_frames[i].payload != piece_frames[i].payload)
            std::abort();
        again += EncodeFrame(whole_frames[i].plugin, whole_frames[i].payload);
    }
    // substr stops at the end of the stream, so an encoding longer than the stream fails the
    // comparison too.
    if (stream.substr(0, again.size()) != again) std::abort();
    // Without a fault, what no frame used must still be buffered: 30 bytes with 24 in frames leave
    // 6.
    if (whole.fault() == FrameReader::Fault::None && whole.buffered() != stream.size() - again.size()) std::abort();
    return 0;
}
