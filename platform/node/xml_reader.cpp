// platform/node/xml_reader.cpp: the direct XML reader. Header: platform/node/xml_reader.h.
//
// It reads the text once, straight into nodes, and knows only the plain case; on anything else
// it declines and pugixml reads the text, so every message, odd construct and encoding stays
// the parser's own. What it accepts it must read as pugixml does with its default options:
// names of pugixml's character classes, the five predefined entities, tabs and newlines in
// attribute values as spaces, elements only (text, comments, CDATA and processing instructions
// are checked to their end and dropped).
//
// The NULs that end names and values are written on the way, each with the byte it covers noted,
// and the values to decode are decoded at the end, so a decline puts the noted bytes back and
// hands pugixml the text as it came. A node's attributes and children
// wait on two stacks shared by all open elements until the element ends, when its lists are
// made at their exact sizes; open elements are a stack too, so a deep document cannot exhaust
// the call stack.
#include "platform/node/xml_reader.h"

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/node/arena.h"

namespace vellory::platform {
namespace {

enum : unsigned char { kSpace = 1, kNameStart = 2, kNameChar = 4 };

constexpr std::array<unsigned char, 256> MakeClasses() {
    std::array<unsigned char, 256> classes{};
    for (int c = 0; c < 256; ++c) {
        unsigned char k = 0;
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r') k |= kSpace;
        // pugixml takes every byte from 0x80 up as a name character, UTF-8 or not.
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == ':' || c >= 0x80) k |= kNameStart | kNameChar;
        if ((c >= '0' && c <= '9') || c == '-' || c == '.') k |= kNameChar;
        classes[static_cast<std::size_t>(c)] = k;
    }
    return classes;
}
constexpr std::array<unsigned char, 256> kClasses = MakeClasses();

inline bool Is(char c, unsigned char kind) { return (kClasses[static_cast<unsigned char>(c)] & kind) != 0; }

// Whether `word` comes at `p`; the text's NUL ends the comparison there.
inline bool StartsWith(const char* p, const char* word) {
    for (; *word != '\0'; ++p, ++word)
        if (*p != *word) return false;
    return true;
}

// Past the name characters from `p` on, four bytes a step: names are mostly a few letters. The
// text's NUL, not a name character, ends the scan.
inline char* SkipName(char* p) {
    for (;; p += 4) {
        if (!Is(p[0], kNameChar)) return p;
        if (!Is(p[1], kNameChar)) return p + 1;
        if (!Is(p[2], kNameChar)) return p + 2;
        if (!Is(p[3], kNameChar)) return p + 3;
    }
}

inline char* SkipSpace(char* p) {
    while (Is(*p, kSpace)) ++p;
    return p;
}

// The length of the predefined entity at `p` (its '&'), with its character in `decoded`; 0 for
// any other. Stops at the first byte that differs, so it never reads past the text's NUL.
std::size_t Entity(const char* p, char& decoded) {
    switch (p[1]) {
        case 'l':
            if (p[2] == 't' && p[3] == ';') return decoded = '<', 4;
            break;
        case 'g':
            if (p[2] == 't' && p[3] == ';') return decoded = '>', 4;
            break;
        case 'a':
            if (p[2] == 'm' && p[3] == 'p' && p[4] == ';') return decoded = '&', 5;
            if (p[2] == 'p' && p[3] == 'o' && p[4] == 's' && p[5] == ';') return decoded = '\'', 6;
            break;
        case 'q':
            if (p[2] == 'u' && p[3] == 'o' && p[4] == 't' && p[5] == ';') return decoded = '"', 6;
            break;
        default:
            break;
    }
    return 0;
}

// Decodes the value of `raw` bytes at `value` in place (entities, tabs and newlines) and ends
// it with a NUL.
void Cook(char* value, std::size_t raw) {
    const char* in = value;
    const char* const end = value + raw;
    char* out = value;
    while (in < end) {
        const char c = *in;
        if (c == '&') {
            char decoded = 0;
            in += Entity(in, decoded);
            *out++ = decoded;
        } else {
            *out++ = (c == '\t' || c == '\n') ? ' ' : c;
            ++in;
        }
    }
    *out = '\0';
}

// The encoding named in an XML declaration's body, read the way pugixml reads it (at the
// first "en"), must be UTF-8; a body pugixml might read otherwise is not taken either.
bool DeclaresUtf8(const char* body, const char* stop) {
    const char* p = body;
    while (p + 1 < stop && !(p[0] == 'e' && p[1] == 'n')) ++p;
    if (p + 1 >= stop) return true;   // no encoding: pugixml takes UTF-8
    if (stop - p < 8 || std::memcmp(p, "encoding", 8) != 0) return false;
    p += 8;
    while (p < stop && Is(*p, kSpace)) ++p;
    if (p == stop || *p != '=') return false;
    ++p;
    while (p < stop && Is(*p, kSpace)) ++p;
    if (p == stop || (*p != '"' && *p != '\'')) return false;
    const char quote = *p++;
    const char* value = p;
    while (p < stop && Is(*p, kNameChar)) ++p;
    if (p == stop || *p != quote || p - value != 5) return false;
    const char lower[5] = {char(value[0] | 0x20), char(value[1] | 0x20), char(value[2] | 0x20), value[3], value[4]};
    return std::memcmp(lower, "utf-8", 5) == 0;
}

class DirectReader {
public:
    DirectReader(NodeTreeBuilder& builder, char* text, std::size_t size)
        : builder_(builder), text_(text), end_(text + size) {
        // Markup-dense documents end a name or value about every eight bytes.
        cuts_.reserve(size / 8 + 16);
        open_.reserve(32);
        attributes_.reserve(64);
        children_.reserve(64);
    }

    NodePtr Read() {
        NodePtr root = Parse();
        if (!root) {
            for (const Cut& cut : cuts_) *cut.at = cut.was;
        }
        return root;
    }

private:
    NodePtr Parse() {
        char* p = text_;
        if (*p != '<' && !Is(*p, kSpace)) return nullptr;   // a byte order mark, another encoding, or nothing
        // With no NUL inside, the one after the text ends every scan below.
        if (std::memchr(text_, '\0', static_cast<std::size_t>(end_ - text_)) != nullptr) return nullptr;
        bool rooted = false;
        for (;;) {
            if (open_.empty()) {
                // Outside the root: spaces, comments and processing instructions only.
                p = SkipSpace(p);
                if (*p == '\0') {
                    if (p != end_ || !rooted) return nullptr;
                    break;
                }
                if (*p != '<') return nullptr;
            } else {
                // Text is dropped.
                p = FindOpen(p);
                if (p == nullptr) return nullptr;
            }
            const char c = p[1];
            if (Is(c, kNameStart)) {
                if (open_.empty()) {
                    if (rooted) return nullptr;   // a second root
                    rooted = true;
                }
                p = StartTag(p + 1);
            } else if (c == '/') {
                p = open_.empty() ? nullptr : EndTag(p + 2);
            } else if (c == '?') {
                p = SkipInstruction(p + 2);
            } else if (c == '!' && p[2] == '-' && p[3] == '-') {
                p = Skip(p + 4, "-->", 3);
            } else if (c == '!' && !open_.empty() && StartsWith(p + 2, "[CDATA[")) {
                p = Skip(p + 9, "]]>", 3);
            } else {
                return nullptr;   // a document type, or markup pugixml takes otherwise or not at all
            }
            if (p == nullptr) return nullptr;
        }
        for (const Cooked& value : cooked_) Cook(value.at, value.raw);
        return std::move(children_.front());
    }

    // An element whose node is made at its end, when its counts are known.
    struct Open {
        NodeText name;
        std::size_t attributes;   // where its entries start on the shared stacks
        std::size_t children;
    };
    // A value of `raw` bytes at `at` to decode in place.
    struct Cooked {
        char* at;
        std::size_t raw;
    };

    // A byte a NUL went over.
    struct Cut {
        char* at;
        char was;
    };

    // Ends a name or value at `p` with a NUL; returns the byte that was there.
    char CutAt(char* p) {
        const char was = *p;
        cuts_.push_back({p, was});
        *p = '\0';
        return was;
    }

    // The first '<' from `p` on, or null: the text between tags, mostly indentation, in a step or two.
    char* FindOpen(char* p) const {
#if defined(__SSE2__)
        const __m128i open = _mm_set1_epi8('<');
        for (; end_ - p >= 16; p += 16) {
            const auto hits = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(Load16(p), open)));
            if (hits != 0) return p + std::countr_zero(hits);
        }
#endif
        return static_cast<char*>(std::memchr(p, '<', static_cast<std::size_t>(end_ - p)));
    }

    // The first byte from `p` on that ends or changes a value: `quote`, '&' or a control character
    // (the text's NUL among them).
    char* ValueStop(char* p, char quote) const {
#if defined(__SSE2__)
        const __m128i quotes = _mm_set1_epi8(quote), amp = _mm_set1_epi8('&'), control = _mm_set1_epi8(0x1f);
        for (; end_ - p >= 16; p += 16) {
            const __m128i bytes = Load16(p);
            const __m128i stops = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(bytes, quotes), _mm_cmpeq_epi8(bytes, amp)),
                                               _mm_cmpeq_epi8(_mm_min_epu8(bytes, control), bytes));
            const auto hits = static_cast<unsigned>(_mm_movemask_epi8(stops));
            if (hits != 0) return p + std::countr_zero(hits);
        }
#endif
        while (*p != quote && *p != '&' && static_cast<unsigned char>(*p) >= 0x20) ++p;
        return p;
    }

#if defined(__SSE2__)
    static __m128i Load16(const char* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
#endif

    // The first `terminator` from `p` on, or null. Searched by its first byte: the string
    // functions would measure the whole rest of the text at each call under the sanitizers.
    char* Find(char* p, const char* terminator) const {
        for (;;) {
            p = static_cast<char*>(std::memchr(p, terminator[0], static_cast<std::size_t>(end_ - p)));
            if (p == nullptr) return nullptr;
            // The NUL after the text stops the comparison.
            if (StartsWith(p + 1, terminator + 1)) return p;
            ++p;
        }
    }
    // Past that terminator, or null.
    char* Skip(char* p, const char* terminator, std::size_t length) const {
        char* found = Find(p, terminator);
        return found ? found + length : nullptr;
    }

    char* SkipInstruction(char* p) {
        char* target = p;
        if (!Is(*p, kNameStart)) return nullptr;
        while (Is(*p, kNameChar)) ++p;
        char* stop = Find(p, "?>");
        if (stop == nullptr) return nullptr;
        const bool declaration = p - target == 3 && (target[0] | 0x20) == 'x' && (target[1] | 0x20) == 'm' && (target[2] | 0x20) == 'l';
        if (declaration && !DeclaresUtf8(p, stop)) return nullptr;
        return stop + 2;
    }

    // `p` is at the element's name. Returns what follows its start tag, or null.
    char* StartTag(char* p) {
        char* name = p;
        p = SkipName(p);
        const NodeText tag(name, static_cast<std::size_t>(p - name));
        const std::size_t attributes = attributes_.size();
        // `c` is the byte at `p` as the text had it.
        char c = CutAt(p);
        for (;;) {
            if (c == '>') {
                open_.push_back({tag, attributes, children_.size()});
                return p + 1;
            }
            if (c == '/') {
                if (p[1] != '>') return nullptr;
                Finish(tag, attributes, children_.size());
                return p + 2;
            }
            // Attributes follow spaces; pugixml refuses a name straight after a value.
            if (!Is(c, kSpace)) return nullptr;
            p = SkipSpace(p + 1);
            c = *p;
            if (c == '>' || c == '/') continue;
            if (!Is(c, kNameStart)) return nullptr;
            p = Attribute(p);
            if (p == nullptr) return nullptr;
            c = *p;
        }
    }

    // `p` is at an attribute's name. Returns what follows its value's closing quote, or null.
    char* Attribute(char* p) {
        char* name = p;
        p = SkipName(p);
        const NodeText key(name, static_cast<std::size_t>(p - name));
        const char after = CutAt(p);
        if (Is(after, kSpace)) {
            p = SkipSpace(p + 1);
            if (*p != '=') return nullptr;
        } else if (after != '=') {
            return nullptr;
        }
        p = SkipSpace(p + 1);
        const char quote = *p;
        if (quote != '"' && quote != '\'') return nullptr;
        char* value = ++p;
        std::size_t cut = 0;
        bool cook = false;
        for (;;) {
            p = ValueStop(p, quote);
            const char c = *p;
            if (c == quote) break;
            if (c == '&') {
                char decoded = 0;
                const std::size_t length = Entity(p, decoded);
                if (length == 0) return nullptr;   // pugixml keeps other references, or decodes numbers its own way
                cut += length - 1;
                p += length;
                cook = true;
            } else if (c == '\t' || c == '\n') {
                cook = true;
                ++p;
            } else if (c != '\r' && c != '\0') {
                ++p;   // another control character, kept as it is
            } else {
                return nullptr;   // a carriage return (pugixml folds line ends), or the text's end
            }
        }
        const auto raw = static_cast<std::size_t>(p - value);
        if (cook)
            cooked_.push_back({value, raw});
        else
            CutAt(p);
        attributes_.push_back({key, NodeText(value, raw - cut)});
        return p + 1;
    }

    // `p` is past "</". Returns what follows the end tag, or null.
    char* EndTag(char* p) {
        Open& open = open_.back();
        const NodeText& name = open.name;
        if (static_cast<std::size_t>(end_ - p) < name.size() || std::memcmp(p, name.data(), name.size()) != 0) return nullptr;
        p += name.size();
        if (Is(*p, kNameChar)) return nullptr;
        p = SkipSpace(p);
        if (*p != '>') return nullptr;
        Finish(open.name, open.attributes, open.children);
        open_.pop_back();
        return p + 1;
    }

    // The element is complete: its node is made with its lists and joins its parent's children.
    [[gnu::always_inline]] void Finish(NodeText name, std::size_t attributes, std::size_t children) {
        builder_.Make(name, attributes_.data() + attributes, attributes_.size() - attributes, children_, children);
        attributes_.resize(attributes);
    }

    NodeTreeBuilder& builder_;
    char* const text_;
    char* const end_;
    std::vector<Open> open_;
    std::vector<NodeTreeBuilder::AttributeTexts> attributes_;
    std::vector<NodePtr> children_;
    std::vector<Cut> cuts_;
    std::vector<Cooked> cooked_;
};

}  // namespace

NodePtr ReadXmlDirect(NodeTreeBuilder& builder, char* text, std::size_t size) {
    return DirectReader(builder, text, size).Read();
}

NodePtr ReadXmlDirect(std::string text) {
    AdoptedText adopted(std::move(text));
    return ReadXmlDirect(adopted.builder, adopted.data, adopted.size);
}

}  // namespace vellory::platform
