#pragma once

#include <array>
#include <string>
#include <string_view>
#include <utility>

namespace qs::model {

// The words of a closed set, specialised beside each enum: `names` pairs every member except
// `other` with the word a file stores for it.
template <typename Enum> struct ChoiceNames;

// The word a file stores for a member of a closed set; `other` has none and gives "".
template <typename Enum> constexpr std::string_view choice_name(Enum value)
{
    for (const auto& [member, name] : ChoiceNames<Enum>::names) {
        if (member == value) {
            return name;
        }
    }
    return {};
}

// The member a stored word names; `Enum::other` for a word outside the set.
template <typename Enum> constexpr Enum parse_choice(std::string_view word)
{
    for (const auto& [member, name] : ChoiceNames<Enum>::names) {
        if (name == word) {
            return member;
        }
    }
    return Enum::other;
}

// A closed-set field as a file stores it: the member its word names, or `Enum::other` with the
// word kept as it came, so that a file holding a word this program does not know is written back
// unchanged and the word still shows in logs.
template <typename Enum> class StoredChoice {
public:
    StoredChoice(Enum value) : value_(value) {}

    static StoredChoice parse(std::string word)
    {
        StoredChoice out(parse_choice<Enum>(word));
        if (out.value_ == Enum::other) {
            out.other_word_ = std::move(word);
        }
        return out;
    }

    Enum value() const { return value_; }

    // The stored word: the member's own word, or the unknown word as it was read.
    std::string_view text() const
    {
        return value_ == Enum::other ? std::string_view(other_word_) : choice_name(value_);
    }

    friend bool operator==(const StoredChoice& a, Enum b) { return a.value_ == b; }
    bool operator==(const StoredChoice&) const = default;

private:
    Enum value_;
    std::string other_word_;
};

} // namespace qs::model
