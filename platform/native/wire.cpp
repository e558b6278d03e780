// platform/native/wire.cpp: frame coding and CRC-32 for the game-server link (API in wire.h).
#include "platform/native/wire.h"

#include <algorithm>
#include <limits>

#include <zlib.h>

namespace vellory::platform::native {
namespace {

// Turns payloads into frames and a byte stream back into frames. EncodeFrame writes the header and
// payload in one string, and FrameReader collects bytes in any split through Feed and hands out
// whole frames through Next, checking length first and CRC last. Both sides share the big-endian
// helpers and Crc32, so a change to the layout must be made in both.
void PutBigEndian32(std::string& out, std::uint32_t value) {
    out.push_back(static_cast<char>((value >> 24) & 0xFFu));
    out.push_back(static_cast<char>((value >> 16) & 0xFFu));
    out.push_back(static_cast<char>((value >> 8) & 0xFFu));
    out.push_back(static_cast<char>(value & 0xFFu));
}

// Each byte goes through unsigned char first: where char is signed, 0x80 would otherwise widen to
// 0xFFFFFF80 and spoil the higher bytes.
std::uint32_t GetBigEndian32(const char* p) {
    auto byte = [p](int i) { return static_cast<std::uint32_t>(static_cast<unsigned char>(p[i])); };
    return (byte(0) << 24) | (byte(1) << 16) | (byte(2) << 8) | byte(3);
}

}  // namespace

std::uint32_t Crc32(std::string_view bytes) {
    // zlib takes a uInt length: a longer text goes in pieces.
    uLong crc = crc32(0L, Z_NULL, 0);
    const auto* data = reinterpret_cast<const Bytef*>(bytes.data());
    std::size_t left = bytes.size();
    while (left > 0) {
        const uInt piece = static_cast<uInt>(std::min<std::size_t>(left, std::numeric_limits<uInt>::max()));
        crc = crc32(crc, data, piece);
        data += piece;
        left -= piece;
    }
    return static_cast<std::uint32_t>(crc);
}

// Plugin 3 with payload "{}" gives 00 00 00 02, then 03, four CRC bytes and the two characters, 11
// bytes in all. Only the low byte of `plugin` is sent.
std::string EncodeFrame(int plugin, std::string_view payload) {
    std::string out;
    out.reserve(kFrameHeaderSize + payload.size());
    PutBigEndian32(out, static_cast<std::uint32_t>(payload.size()));
    out.push_back(static_cast<char>(plugin & 0xFF));
    PutBigEndian32(out, Crc32(payload));
    out.append(payload);
    return out;
}

void FrameReader::Feed(std::string_view bytes) {
    if (fault_ != Fault::None) return;
    // Drop what has been taken before growing, so a long-lived link does not keep every frame.
    if (offset_ > 0 && offset_ >= buffer_.size() / 2) {
        // Waiting until about half is consumed keeps the move cheap: at 100 bytes with 60 taken,
        // 40 are moved to drop 60.
        buffer_.erase(0, offset_);
        offset_ = 0;
    }
    buffer_.append(bytes);
}

std::optional<Frame> FrameReader::Next() {
    if (fault_ != Fault::None) return std::nullopt;
    if (buffered() < kFrameHeaderSize) return std::nullopt;
    const char* head = buffer_.data() + offset_;
    const std::uint32_t length = GetBigEndian32(head);
    // The length is checked before waiting for the payload, so an oversized claim fails on its
    // header alone.
    if (length > kMaxFramePayload) {
        fault_ = Fault::InvalidHeader;
        return std::nullopt;
    }
    // The subtraction cannot wrap, as a whole header is known to be there. Nothing is consumed, so
    // the next call parses the same header again.
    if (buffered() - kFrameHeaderSize < length) return std::nullopt;
    Frame frame;
    frame.plugin = static_cast<unsigned char>(head[4]);
    const std::uint32_t crc = GetBigEndian32(head + 5);
    frame.payload.assign(head + kFrameHeaderSize, length);
    if (Crc32(frame.payload) != crc) {
        fault_ = Fault::HashMismatch;
        return std::nullopt;
    }
    // Only a frame that passed its check moves the offset; a fault leaves it in place.
    offset_ += kFrameHeaderSize + length;
    if (offset_ == buffer_.size()) {
        buffer_.clear();
        offset_ = 0;
    }
    return frame;
}

void FrameReader::Reset() {
    buffer_.clear();
    offset_ = 0;
    fault_ = Fault::None;
}

}  // namespace vellory::platform::native
