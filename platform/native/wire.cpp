// platform/native/wire.cpp: frame coding and CRC-32 for the game-server link (API in wire.h).
#include "platform/native/wire.h"

#include <array>

namespace vellory::platform::native {
namespace {

constexpr std::array<std::uint32_t, 256> MakeCrcTable() {
    std::array<std::uint32_t, 256> table{};
    for (std::uint32_t n = 0; n < 256; ++n) {
        std::uint32_t c = n;
        for (int k = 0; k < 8; ++k) c = (c & 1u) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        table[n] = c;
    }
    return table;
}

constexpr auto kCrcTable = MakeCrcTable();

void PutBigEndian32(std::string& out, std::uint32_t value) {
    out.push_back(static_cast<char>((value >> 24) & 0xFFu));
    out.push_back(static_cast<char>((value >> 16) & 0xFFu));
    out.push_back(static_cast<char>((value >> 8) & 0xFFu));
    out.push_back(static_cast<char>(value & 0xFFu));
}

std::uint32_t GetBigEndian32(const char* p) {
    auto byte = [p](int i) { return static_cast<std::uint32_t>(static_cast<unsigned char>(p[i])); };
    return (byte(0) << 24) | (byte(1) << 16) | (byte(2) << 8) | byte(3);
}

}  // namespace

std::uint32_t Crc32(std::string_view bytes) {
    std::uint32_t c = 0xFFFFFFFFu;
    for (unsigned char b : bytes) c = kCrcTable[(c ^ b) & 0xFFu] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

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
    if (length > kMaxFramePayload) {
        fault_ = Fault::InvalidHeader;
        return std::nullopt;
    }
    if (buffered() - kFrameHeaderSize < length) return std::nullopt;
    Frame frame;
    frame.plugin = static_cast<unsigned char>(head[4]);
    const std::uint32_t crc = GetBigEndian32(head + 5);
    frame.payload.assign(head + kFrameHeaderSize, length);
    if (Crc32(frame.payload) != crc) {
        fault_ = Fault::HashMismatch;
        return std::nullopt;
    }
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
