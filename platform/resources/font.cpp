// platform/resources/font.cpp: fonts (".xfont") and the font library. Header:
// platform/resources.h; format: docs/formats.md.
#include "platform/error.h"
#include "platform/resources.h"
#include "platform/resources/format_internal.h"
#include "platform/vfs.h"

namespace vellory::platform {

// Reads a font's XML into a table of glyph advances and shares the result by name. ParseFont
// throws at the first fault it meets, so a Font comes out of it only when the whole text has
// passed. The library looks first among fonts added by hand, then among weak references to loaded
// ones, and reads the file when neither gives a font.
Font::Font(std::string name, double line_height, double ascent, double default_advance,
           std::map<char32_t, double> advances)
    : name_(std::move(name)),
      line_height_(line_height),
      ascent_(ascent),
      default_advance_(default_advance),
      advances_(std::move(advances)) {}

double Font::Advance(char32_t c) const {
    auto it = advances_.find(c);
    return it == advances_.end() ? default_advance_ : it->second;
}

FontPtr ParseFont(std::string_view text, const std::string& origin) {
    NodePtr root = format::ParseRoot(text, origin, "Font");
    double line_height = format::Number(*root, "LineHeight", origin);
    if (!(line_height > 0)) Fail("Font 'LineHeight' must be above 0 in file '%s'", origin.c_str());
    // With a LineHeight of 2 and neither attribute given, the ascent is 1.6 and the default
    // advance 1.
    double ascent = format::NumberOr(*root, "Ascent", line_height * 0.8, origin);
    double default_advance = format::NumberOr(*root, "DefaultAdvance", line_height * 0.5, origin);
    std::map<char32_t, double> advances;
    for (const auto& glyph : root->Children()) {
        if (glyph->Name() != "Glyph")
            Fail("Unknown element '%s' in file '%s' (expected Glyph)", glyph->Name().c_str(), origin.c_str());
        char32_t code;
        std::string shown;
        if (const platform::NodeText* ch = glyph->Attribute("Char")) {
            if (ch->empty()) Fail("Glyph '' in file '%s' is not one character", origin.c_str());
            auto [cp, length] = DecodeUtf8(*ch, 0);
            // The one decoded character must span the whole attribute, so "ab" fails with length 1
            // of 2. U+FFFD counts only where the text spells it out in its own three bytes.
            if (length != ch->size() || (cp == 0xFFFD && *ch != "\xEF\xBF\xBD"))
                Fail("Glyph '%s' in file '%s' is not one character", ch->c_str(), origin.c_str());
            code = cp;
            shown = *ch;
        } else if (glyph->Attribute("Code")) {
            double n = format::Number(*glyph, "Code", origin);
            // The range goes first because converting a double that char32_t cannot hold is
            // undefined. The round trip then refuses fractions: 65.5 comes back as 65.
            if (n < 0 || n > 0x10FFFF || n != static_cast<double>(static_cast<char32_t>(n)))
                Fail("Bad glyph code '%s' in file '%s'", glyph->Attribute("Code")->c_str(), origin.c_str());
            code = static_cast<char32_t>(n);
            shown = *glyph->Attribute("Code");
        } else {
            Fail("Glyph without 'Char' or 'Code' in file '%s'", origin.c_str());
        }
        double advance = format::Number(*glyph, "Advance", origin);
        // Both spellings share one table, so Char "A" and Code "65" collide as duplicates.
        if (!advances.emplace(code, advance).second)
            Fail("Duplicate glyph '%s' in file '%s'", shown.c_str(), origin.c_str());
    }
    return std::make_shared<Font>(root->AttributeOr("Name", origin), line_height, ascent, default_advance,
                                  std::move(advances));
}

FontPtr FontLibrary::Get(const std::string& name) {
    if (auto font = Find(name)) return font;
    FontPtr font = ParseFont(fs_.ReadFile(name), name);
    // A failed read or parse throws before this point, leaving count and cache untouched, so the
    // next Get tries again.
    ++loads_;
    cache_[name] = font;
    return font;
}

FontPtr FontLibrary::Find(const std::string& name) const {
    if (auto it = added_.find(name); it != added_.end()) return it->second;
    auto it = cache_.find(name);
    // Once the last holder has let go, lock() gives null, which Get takes as not loaded.
    return it == cache_.end() ? nullptr : it->second.lock();
}

void FontLibrary::Add(const std::string& name, FontPtr font) { added_[name] = std::move(font); }

}  // namespace vellory::platform
