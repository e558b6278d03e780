// platform/scene/sprite.cpp: sprites, text lines and the UTF-8 walk they share with fonts.
// Header: platform/scene.h.
#include <algorithm>
#include <cmath>

#include "platform/resources.h"
#include "platform/scene.h"
#include "platform/scene/make_node.h"

namespace vellory::platform {

// --- UTF-8 ---

std::pair<char32_t, std::size_t> DecodeUtf8(std::string_view text, std::size_t offset) {
    // Bad input consumes one byte, so a caller always moves forward and tries again at the next
    // byte. The offset must lie inside the text, as the lead byte is read unchecked.
    constexpr std::pair<char32_t, std::size_t> kInvalid{0xFFFD, 1};
    auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    unsigned char lead = byte(offset);
    if (lead < 0x80) return {lead, 1};
    std::size_t length;
    char32_t cp;
    // Smallest code point that needs this many bytes. The bytes C1 81 decode to 0x41, below 0x80,
    // and are rejected as overlong.
    char32_t min;
    if ((lead & 0xE0) == 0xC0) length = 2, cp = lead & 0x1F, min = 0x80;
    else if ((lead & 0xF0) == 0xE0) length = 3, cp = lead & 0x0F, min = 0x800;
    else if ((lead & 0xF8) == 0xF0) length = 4, cp = lead & 0x07, min = 0x10000;
    else return kInvalid;
    if (offset + length > text.size()) return kInvalid;
    for (std::size_t i = 1; i < length; ++i) {
        unsigned char c = byte(offset + i);
        if ((c & 0xC0) != 0x80) return kInvalid;
        // Each continuation byte adds six bits: C3 A9 starts with 3 and becomes (3 << 6) | 0x29 =
        // 0xE9.
        cp = (cp << 6) | (c & 0x3F);
    }
    // Overlong forms, surrogates and values past U+10FFFF are not characters.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return kInvalid;
    return {cp, length};
}

// Holds one byte offset per character, with each undecodable byte counting as a character. Text
// made of "a" and a two-byte character gives 0 and 1.
std::vector<std::size_t> Utf8CharStarts(std::string_view text) {
    std::vector<std::size_t> starts;
    for (std::size_t i = 0; i < text.size();) {
        starts.push_back(i);
        i += DecodeUtf8(text, i).second;
    }
    return starts;
}

// --- sprite ---

Sprite::Sprite(std::string_view name) : SceneNode(NodeKind::Sprite, name) {}

std::shared_ptr<Sprite> Sprite::Create(std::string_view name) {
    return detail::MakeNode<Sprite>(name);
}

std::array<double, 4> Sprite::Region() const {
    return {tex_offset_.x, tex_offset_.y, tex_offset_.x + tex_size_.x, tex_offset_.y + tex_size_.y};
}

// Inverse of Region: corners 0.25, 0 and 0.75, 1 are kept as offset (0.25, 0) and size (0.5, 1).
// Reversed corners give a negative size and still read back unchanged.
void Sprite::SetRegion(double u0, double v0, double u1, double v1) {
    tex_offset_ = {u0, v0};
    tex_size_ = {u1 - u0, v1 - v0};
}

Bounds Sprite::WorldBounds() const {
    return WorldBoundsOf(*this, {-size_.x / 2, -size_.y / 2, size_.x / 2, size_.y / 2});
}

// Fields are copied by hand, so a new Sprite field must be added here or clones lose it.
SceneNodePtr Sprite::CloneSelf() const {
    std::shared_ptr<Sprite> copy(new Sprite(Name()));
    CopyBaseTo(*copy);
    copy->material_ = material_;
    copy->tex_offset_ = tex_offset_;
    copy->tex_size_ = tex_size_;
    copy->size_ = size_;
    return copy;
}

// --- text line ---

TextLine::TextLine(std::string_view name) : SceneNode(NodeKind::TextLine, name) {}

std::shared_ptr<TextLine> TextLine::Create(std::string_view name) {
    return detail::MakeNode<TextLine>(name);
}

void TextLine::SetFont(std::shared_ptr<const Font> font, std::string name) {
    font_ = std::move(font);
    font_name_ = std::move(name);
}

// The offsets must be rebuilt with every change of text, since Character and Width index the bytes
// through them. Colour factors stay with their character index, and those past the new end are
// dropped.
void TextLine::SetText(std::string utf8) {
    text_ = std::move(utf8);
    char_starts_ = Utf8CharStarts(text_);
    if (char_factors_.size() > char_starts_.size()) char_factors_.resize(char_starts_.size());
}

std::string TextLine::Character(std::size_t index) const {
    if (index >= char_starts_.size()) return {};
    std::size_t end = index + 1 < char_starts_.size() ? char_starts_[index + 1] : text_.size();
    return text_.substr(char_starts_[index], end - char_starts_[index]);
}

// Sums the advances alone, with no adjustment between pairs. An undecodable byte is measured as
// U+FFFD, and without a font the width is 0.
double TextLine::Width() const {
    if (!font_) return 0;
    double width = 0;
    for (std::size_t start : char_starts_) width += font_->Advance(DecodeUtf8(text_, start).first);
    return width;
}

double TextLine::LineHeight() const { return font_ ? font_->LineHeight() : 0; }

void TextLine::SetCharsColorFactor(std::size_t from, std::size_t count, const Color& factor) {
    // Only characters the text has take a factor: a huge count from a script costs nothing.
    std::size_t length = Length();
    if (from >= length || count == 0) return;
    // Limiting count before adding keeps from + count from overflowing: with length 5 and from 3,
    // any huge count becomes 2 and end is 5.
    std::size_t end = from + std::min(count, length - from);
    // Grows only as far as needed. Characters skipped in between get Color{}, the same value
    // CharColorFactor returns past the end.
    if (char_factors_.size() < end) char_factors_.resize(end);
    std::fill(char_factors_.begin() + static_cast<std::ptrdiff_t>(from),
              char_factors_.begin() + static_cast<std::ptrdiff_t>(end), factor);
}

Color TextLine::CharColorFactor(std::size_t index) const {
    return index < char_factors_.size() ? char_factors_[index] : Color{};
}

// Works with y pointing up and the origin at the alignment point. Centred on the baseline with
// width 10, line height 4 and ascent 3, the box spans x -5 to 5 and y -1 to 3.
Bounds TextLine::LocalBounds() const {
    double w = Width();
    double lh = LineHeight();
    double ascent = font_ ? font_->Ascent() : 0;
    Bounds b;
    switch (h_align_) {
        case HorizontalAlignment::Left: b.min_x = 0; break;
        case HorizontalAlignment::Center: b.min_x = -w / 2; break;
        case HorizontalAlignment::Right: b.min_x = -w; break;
    }
    b.max_x = b.min_x + w;
    switch (v_align_) {
        case VerticalAlignment::BaseLine: b.max_y = ascent; break;
        case VerticalAlignment::Center: b.max_y = lh / 2; break;
        case VerticalAlignment::Top: b.max_y = 0; break;
        case VerticalAlignment::Bottom: b.max_y = lh; break;
    }
    b.min_y = b.max_y - lh;
    return b;
}

Bounds TextLine::WorldBounds() const { return WorldBoundsOf(*this, LocalBounds()); }

// The text, its offsets and its colour factors are copied together so that their indexes still
// match; the font itself is shared.
SceneNodePtr TextLine::CloneSelf() const {
    std::shared_ptr<TextLine> copy(new TextLine(Name()));
    CopyBaseTo(*copy);
    copy->font_ = font_;
    copy->font_name_ = font_name_;
    copy->creation_params_ = creation_params_;
    copy->material_ = material_;
    copy->text_ = text_;
    copy->char_starts_ = char_starts_;
    copy->h_align_ = h_align_;
    copy->v_align_ = v_align_;
    copy->char_factors_ = char_factors_;
    return copy;
}

// All four corners are transformed because under rotation any of them can be the extreme one. A 2
// by 2 square turned 45 degrees gets a box of about 2.83 by 2.83. World z is ignored.
Bounds WorldBoundsOf(const SceneNode& node, const Bounds& local) {
    const Vec3 corners[4] = {{local.min_x, local.min_y, 0}, {local.max_x, local.min_y, 0},
                             {local.min_x, local.max_y, 0}, {local.max_x, local.max_y, 0}};
    Bounds box;
    for (int i = 0; i < 4; ++i) {
        Vec3 w = node.LocalToWorld(corners[i]);
        // The first corner seeds the box; starting from a default Bounds could pull in a point
        // that is not part of the shape.
        if (i == 0) {
            box = {w.x, w.y, w.x, w.y};
        } else {
            box.min_x = std::min(box.min_x, w.x);
            box.min_y = std::min(box.min_y, w.y);
            box.max_x = std::max(box.max_x, w.x);
            box.max_y = std::max(box.max_y, w.y);
        }
    }
    return box;
}

}  // namespace vellory::platform
