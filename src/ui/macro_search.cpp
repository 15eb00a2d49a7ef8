#include "ui/macro_search.h"

#include <algorithm>

namespace qs::ui {

namespace {

constexpr char16_t SYLLABLE_FIRST = 0xAC00;
constexpr char16_t SYLLABLE_LAST = 0xD7A3;
// Syllables per initial consonant: 21 vowels × 28 finals.
constexpr int SYLLABLES_PER_INITIAL = 588;

bool is_initial(char16_t c)
{
    return std::find(HANGUL_INITIALS.begin(), HANGUL_INITIALS.end(), c) != HANGUL_INITIALS.end();
}

QString without_space(const QString& text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        if (!c.isSpace()) {
            out.append(c);
        }
    }
    return out;
}

bool matches(const QString& query, const QString& folded_target, const QString& compact_initials)
{
    const QString q = query.trimmed().toCaseFolded();
    if (q.isEmpty()) {
        return true;
    }
    if (folded_target.contains(q)) {
        return true;
    }
    const QString compact = without_space(q);
    return !compact.isEmpty() && compact_initials.contains(compact);
}

} // namespace

QString hangul_initial_text(const QString& text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar qc : text) {
        const char16_t c = qc.unicode();
        if (c >= SYLLABLE_FIRST && c <= SYLLABLE_LAST) {
            out.append(QChar(HANGUL_INITIALS[(c - SYLLABLE_FIRST) / SYLLABLES_PER_INITIAL]));
        } else if (is_initial(c)) {
            out.append(qc);
        } else if (qc.isSpace()) {
            out.append(QLatin1Char(' '));
        } else {
            out.append(QString(qc).toCaseFolded());
        }
    }
    return out;
}

SearchTarget::SearchTarget(const QString& target)
    : folded(target.toCaseFolded()), compact_initials(without_space(hangul_initial_text(target)))
{}

bool search_text_matches(const QString& query, const QString& target)
{
    const SearchTarget prepared(target);
    return matches(query, prepared.folded, prepared.compact_initials);
}

bool search_text_matches(const QString& query, const SearchTarget& target)
{
    return matches(query, target.folded, target.compact_initials);
}

} // namespace qs::ui
