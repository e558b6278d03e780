// platform/node/json_reader.cpp: the direct JSON reader. Header: platform/node/json_reader.h.
// Server messages are read many times a second: this reader works inside one arena copy of the
// text (strings decoded in place, NUL-terminated where their closing quote was), so a message
// costs one pass and no allocation per value. It feeds the mapping the library reader feeds
// (platform/node/json_tree.h) and gives up on anything else, leaving errors and their messages to it.
#include "platform/node/json_reader.h"

#include <cstdint>

#include "platform/node/json_tree.h"

namespace vellory::platform {
namespace {

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The length of the well-formed UTF-8 sequence at `p` (before `end`), 0 for none.
std::size_t Utf8Length(const unsigned char* p, const unsigned char* end) {
    const unsigned char c = p[0];
    auto cont = [&](std::size_t i, unsigned char low = 0x80, unsigned char high = 0xBF) {
        return p + i < end && p[i] >= low && p[i] <= high;
    };
    if (c >= 0xC2 && c <= 0xDF) return cont(1) ? 2 : 0;
    if (c == 0xE0) return cont(1, 0xA0) && cont(2) ? 3 : 0;
    if ((c >= 0xE1 && c <= 0xEC) || c == 0xEE || c == 0xEF) return cont(1) && cont(2) ? 3 : 0;
    if (c == 0xED) return cont(1, 0x80, 0x9F) && cont(2) ? 3 : 0;
    if (c == 0xF0) return cont(1, 0x90) && cont(2) && cont(3) ? 4 : 0;
    if (c >= 0xF1 && c <= 0xF3) return cont(1) && cont(2) && cont(3) ? 4 : 0;
    if (c == 0xF4) return cont(1, 0x80, 0x8F) && cont(2) && cont(3) ? 4 : 0;
    return 0;
}

char* PutUtf8(char* out, std::uint32_t code) {
    if (code < 0x80) {
        *out++ = static_cast<char>(code);
    } else if (code < 0x800) {
        *out++ = static_cast<char>(0xC0 | (code >> 6));
        *out++ = static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        *out++ = static_cast<char>(0xE0 | (code >> 12));
        *out++ = static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        *out++ = static_cast<char>(0x80 | (code & 0x3F));
    } else {
        *out++ = static_cast<char>(0xF0 | (code >> 18));
        *out++ = static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        *out++ = static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        *out++ = static_cast<char>(0x80 | (code & 0x3F));
    }
    return out;
}

class DirectReader {
public:
    explicit DirectReader(std::string_view text) : tree_(text.size() * 4 + 256) {
        p_ = tree_.nodes().CopyToEdit(text);
        end_ = p_ + text.size();
    }

    NodePtr Read() {
        if (!Value()) return nullptr;
        while (tree_.depth() > 0) {
            SkipSpace();
            if (p_ == end_) return nullptr;
            const bool object = tree_.InObject();
            if (*p_ == (object ? '}' : ']')) {
                ++p_;
                tree_.Close();
                first_ = false;
                continue;
            }
            if (!first_) {
                if (*p_ != ',') return nullptr;
                ++p_;
            }
            first_ = false;
            if (object && !Key()) return nullptr;
            if (!Value()) return nullptr;
        }
        SkipSpace();
        return p_ == end_ ? tree_.root() : nullptr;
    }

private:
    void SkipSpace() {
        while (p_ != end_ && IsSpace(*p_)) ++p_;
    }

    // The key of an object's next member, up to its ':'.
    bool Key() {
        SkipSpace();
        if (p_ == end_ || *p_ != '"') return false;
        ++p_;
        NodeText key;
        if (!String(key)) return false;
        SkipSpace();
        if (p_ == end_ || *p_ != ':') return false;
        ++p_;
        tree_.Key(key);
        return true;
    }

    // One value; an object or array is only opened.
    bool Value() {
        SkipSpace();
        if (p_ == end_) return false;
        switch (*p_) {
            case '{':
            case '[':
                tree_.Open(*p_++ == '{');   // its members are read by Read's loop, so depth costs no stack
                first_ = true;
                return true;
            case '"': {
                ++p_;
                NodeText text;
                if (!String(text)) return false;
                tree_.Scalar(text);
                return true;
            }
            case 't': return Word("true", NodeText("true", 4));
            case 'f': return Word("false", NodeText("false", 5));
            case 'n':
                if (!Literal("null")) return false;
                tree_.Null();
                return true;
            default: return Number();
        }
    }

    bool Word(std::string_view word, NodeText text) {
        if (!Literal(word)) return false;
        tree_.Scalar(text);
        return true;
    }

    bool Literal(std::string_view word) {
        if (static_cast<std::size_t>(end_ - p_) < word.size() || std::string_view(p_, word.size()) != word) return false;
        p_ += word.size();
        return true;
    }

    // A number keeps its text as written; the library gives an integer its canonical digits,
    // which differ from the written ones only for "-0".
    bool Number() {
        const char* start = p_;
        bool integer = true;
        if (p_ != end_ && *p_ == '-') ++p_;
        if (p_ == end_ || !IsDigit(*p_)) return false;
        if (*p_ == '0') {
            ++p_;
        } else {
            while (p_ != end_ && IsDigit(*p_)) ++p_;
        }
        if (p_ != end_ && *p_ == '.') {
            integer = false;
            ++p_;
            if (p_ == end_ || !IsDigit(*p_)) return false;
            while (p_ != end_ && IsDigit(*p_)) ++p_;
        }
        if (p_ != end_ && (*p_ == 'e' || *p_ == 'E')) {
            integer = false;
            ++p_;
            if (p_ != end_ && (*p_ == '+' || *p_ == '-')) ++p_;
            if (p_ == end_ || !IsDigit(*p_)) return false;
            while (p_ != end_ && IsDigit(*p_)) ++p_;
        }
        const std::string_view text(start, static_cast<std::size_t>(p_ - start));
        tree_.Scalar(integer && text == "-0" ? NodeText("0", 1) : tree_.nodes().Copy(text));
        return true;
    }

    // The string after its opening quote, decoded in place and NUL-terminated.
    bool String(NodeText& out) {
        char* const start = p_;
        char* write = p_;
        while (true) {
            if (p_ == end_) return false;
            const auto c = static_cast<unsigned char>(*p_);
            if (c == '"') break;
            if (c < 0x20) return false;
            if (c == '\\') {
                if (++p_ == end_) return false;
                const char e = *p_++;
                switch (e) {
                    case '"': *write++ = '"'; break;
                    case '\\': *write++ = '\\'; break;
                    case '/': *write++ = '/'; break;
                    case 'b': *write++ = '\b'; break;
                    case 'f': *write++ = '\f'; break;
                    case 'n': *write++ = '\n'; break;
                    case 'r': *write++ = '\r'; break;
                    case 't': *write++ = '\t'; break;
                    case 'u': {
                        std::uint32_t code = 0;
                        if (!Hex4(code)) return false;
                        if (code >= 0xDC00 && code <= 0xDFFF) return false;
                        if (code >= 0xD800 && code <= 0xDBFF) {
                            std::uint32_t low = 0;
                            if (end_ - p_ < 2 || p_[0] != '\\' || p_[1] != 'u') return false;
                            p_ += 2;
                            if (!Hex4(low) || low < 0xDC00 || low > 0xDFFF) return false;
                            code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
                        }
                        write = PutUtf8(write, code);
                        break;
                    }
                    default: return false;
                }
                continue;
            }
            if (c < 0x80) {
                *write++ = *p_++;
                continue;
            }
            const std::size_t length = Utf8Length(reinterpret_cast<const unsigned char*>(p_),
                                                   reinterpret_cast<const unsigned char*>(end_));
            if (length == 0) return false;
            for (std::size_t i = 0; i < length; ++i) *write++ = *p_++;
        }
        ++p_;   // the closing quote, which the NUL may now overwrite
        *write = '\0';
        out = write == start ? NodeText() : NodeText(start, static_cast<std::size_t>(write - start));
        return true;
    }

    bool Hex4(std::uint32_t& code) {
        if (end_ - p_ < 4) return false;
        for (int i = 0; i < 4; ++i) {
            const int digit = HexDigit(*p_++);
            if (digit < 0) return false;
            code = code * 16 + static_cast<std::uint32_t>(digit);
        }
        return true;
    }

    JsonTree tree_;
    char* p_;
    char* end_;
    bool first_ = false;   // an object or array was just opened: no ',' before its first member
};

}  // namespace

NodePtr ReadJsonDirect(std::string_view text) {
    return DirectReader(text).Read();
}

}  // namespace vellory::platform
