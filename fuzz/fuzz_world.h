// fuzz/fuzz_world.h: what the fuzz targets share: a world over the shipped data on the manual
// clock, made once per process, and a reader that splits one input into parts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "core/application.h"
#include "platform/clock.h"
#include "platform/host.h"
#include "script/engine.h"
#include "tests/support/temp_dir.h"

namespace vellory::fuzz {

// A host over a fresh home and the shipped data, one engine and the application core.
struct World {
    World();
    ~World();
    testing::TempDir home;
    platform::ManualClockSource clock;
    script::Engine engine;
    std::unique_ptr<platform::Host> host;
    std::unique_ptr<Application> app;
};

// Reads an input front to back: small numbers for choices, then texts; an exhausted input gives
// zeros and empty texts, so every input is usable.
class InputReader {
public:
    InputReader(const std::uint8_t* data, std::size_t size)
        : text_(reinterpret_cast<const char*>(data), size) {}
    std::uint8_t Byte() { return pos_ < text_.size() ? std::uint8_t(text_[pos_++]) : 0; }
    bool Empty() const { return pos_ >= text_.size(); }
    // Up to the next NUL (or the end), the NUL taken too.
    std::string_view Text() {
        std::size_t end = text_.find('\0', pos_);
        if (end == std::string_view::npos) end = text_.size();
        std::string_view out = text_.substr(pos_, end - pos_);
        pos_ = end < text_.size() ? end + 1 : end;
        return out;
    }
    std::string_view Rest() {
        std::string_view out = text_.substr(pos_);
        pos_ = text_.size();
        return out;
    }

private:
    std::string_view text_;
    std::size_t pos_ = 0;
};

// Runaway scripts under a fuzzer: a short instruction budget and the memory limit of the engine,
// and a system environment without the functions that reach the machine.
void LimitScripts(script::Engine& engine);

}  // namespace vellory::fuzz
