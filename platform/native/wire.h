// platform/native/wire.h: the game server's frame format, shared by the client and the local stand-in.
// A frame: 4-byte big-endian payload length, 1-byte plugin, 4-byte big-endian CRC-32 (IEEE) of the
// payload, then the UTF-8 JSON payload.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vellory::platform::native {

inline constexpr std::size_t kFrameHeaderSize = 9;
// Larger payloads are a bad header: no real event comes near it, and it caps what a peer can make us hold.
inline constexpr std::uint32_t kMaxFramePayload = 16u * 1024u * 1024u;

std::uint32_t Crc32(std::string_view bytes);

std::string EncodeFrame(int plugin, std::string_view payload);

struct Frame {
    int plugin = 0;
    std::string payload;
};

// Incremental reader: feed bytes as they arrive, take whole frames out.
class FrameReader {
public:
    enum class Fault { None, InvalidHeader, HashMismatch };

    void Feed(std::string_view bytes);
    // The next whole frame, or nothing while one is incomplete or after a fault. After a fault
    // the stream cannot be trusted: the reader stays faulted until Reset.
    std::optional<Frame> Next();
    Fault fault() const { return fault_; }
    std::size_t buffered() const { return buffer_.size() - offset_; }
    void Reset();

private:
    std::string buffer_;
    std::size_t offset_ = 0;
    Fault fault_ = Fault::None;
};

}  // namespace vellory::platform::native
