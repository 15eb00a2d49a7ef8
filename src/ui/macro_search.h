#pragma once

#include <QString>

#include <array>

namespace qs::ui {

// The 19 initial consonants of Hangul syllables, in syllable order, as compatibility jamo
// (U+3131 …): what a user types to find 매크로 with ㅁㅋㄹ.
inline constexpr std::array<char16_t, 19> HANGUL_INITIALS = {
    u'\u3131', u'\u3132', u'\u3134', u'\u3137', u'\u3138', u'\u3139', u'\u3141',
    u'\u3142', u'\u3143', u'\u3145', u'\u3146', u'\u3147', u'\u3148', u'\u3149',
    u'\u314A', u'\u314B', u'\u314C', u'\u314D', u'\u314E'};

// Each precomposed Hangul syllable becomes its initial consonant, an initial consonant stays,
// each white-space character becomes one space, everything else is case-folded.
QString hangul_initial_text(const QString& text);

// The macro list's search test: the trimmed, case-folded query is found in the case-folded
// target, or (white space removed on both sides) in the target's initial-consonant text. An
// empty query matches everything.
bool search_text_matches(const QString& query, const QString& target);

// The same test with the target's two folded forms computed once, for a list searched on every
// keystroke.
struct SearchTarget {
    explicit SearchTarget(const QString& target);
    QString folded;
    QString compact_initials;
};
bool search_text_matches(const QString& query, const SearchTarget& target);

} // namespace qs::ui
