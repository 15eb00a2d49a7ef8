#include "ui/action_clipboard_codec.h"

#include "model/json_reader.h"
#include "model/macro_store.h"

#include <array>

namespace qs::ui {

namespace {

// JSON text with ", " and ": " between items, keys in their stored order, UTF-8 unescaped.
void write_json(const nlohmann::ordered_json& value, std::string& out)
{
    if (value.is_object()) {
        out += '{';
        bool first = true;
        for (const auto& item : value.items()) {
            if (!first) {
                out += ", ";
            }
            first = false;
            out += nlohmann::ordered_json(item.key()).dump();
            out += ": ";
            write_json(item.value(), out);
        }
        out += '}';
    } else if (value.is_array()) {
        out += '[';
        bool first = true;
        for (const auto& element : value) {
            if (!first) {
                out += ", ";
            }
            first = false;
            write_json(element, out);
        }
        out += ']';
    } else {
        out += value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
    }
}

// Well-formed UTF-8 as RFC 3629 has it: no overlong forms, no surrogates, nothing past U+10FFFF.
bool valid_utf8(std::string_view text)
{
    std::size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        std::size_t length = 0;
        unsigned char low = 0x80;
        unsigned char high = 0xBF;
        if (lead < 0x80) {
            ++i;
            continue;
        } else if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            low = lead == 0xE0 ? 0xA0 : 0x80;
            high = lead == 0xED ? 0x9F : 0xBF;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            low = lead == 0xF0 ? 0x90 : 0x80;
            high = lead == 0xF4 ? 0x8F : 0xBF;
        } else {
            return false;
        }
        if (text.size() - i < length) {
            return false;
        }
        for (std::size_t k = 1; k < length; ++k) {
            const auto c = static_cast<unsigned char>(text[i + k]);
            if (c < (k == 1 ? low : 0x80) || c > (k == 1 ? high : 0xBF)) {
                return false;
            }
        }
        i += length;
    }
    return true;
}

} // namespace

std::string ActionClipboardCodec::encode(const std::vector<model::ActionModel>& actions)
{
    nlohmann::ordered_json payload = nlohmann::ordered_json::object();
    payload["app"] = "Quillstream PRO";
    payload["type"] = "actions";
    payload["version"] = 1;
    payload["actions"] = nlohmann::ordered_json::array();
    for (const model::ActionModel& action : actions) {
        payload["actions"].push_back(action.to_dict());
    }
    std::string out;
    write_json(payload, out);
    return out;
}

ActionClipboardCodec::Decoded ActionClipboardCodec::decode(std::string_view text)
{
    Decoded result;
    if (text.size() > PASTE_SIZE_LIMIT) {
        result.status = Status::too_large;
        result.reason = "the clipboard holds " + std::to_string(text.size()) +
                        " bytes, more than the " + std::to_string(PASTE_SIZE_LIMIT) +
                        " a paste reads";
        return result;
    }
    if (!valid_utf8(text)) {
        result.reason = "the clipboard text is not UTF-8";
        return result;
    }
    std::string error;
    const auto parsed = model::parse_json_bounded(text, &error);
    if (!parsed) {
        result.reason = "the clipboard text is not JSON (" + error + ")";
        return result;
    }
    const auto actions = parsed->is_object() ? parsed->find("actions") : parsed->end();
    if (!parsed->is_object() || actions == parsed->end() || !actions->is_array()) {
        result.reason = "the clipboard text has no \"actions\" list";
        return result;
    }
    static constexpr std::array<std::string_view, 8> FIELDS{
        "action_type", "key", "ms", "x", "y", "button", "wheel", "coord_meta"};
    result.status = Status::ok;
    for (const auto& element : *actions) {
        if (!element.is_object()) {
            ++result.skipped;
            continue;
        }
        nlohmann::ordered_json kept = nlohmann::ordered_json::object();
        for (const std::string_view field : FIELDS) {
            const auto it = element.find(field);
            if (it != element.end()) {
                kept[std::string(field)] = *it;
            }
        }
        const auto type = kept.find("action_type");
        if (type == kept.end() || !type->is_string() ||
            type->get_ref<const std::string&>().empty()) {
            ++result.skipped;
            continue;
        }
        auto action = model::ActionModel::from_dict(kept);
        if (!action) {
            ++result.skipped;
            continue;
        }
        // The note sits one level below its action.
        if (model::json_nested_deeper_than(action->coord_meta, model::ACTION_NESTING_LIMIT - 1)) {
            result.status = Status::not_storable;
            result.reason = "action " + std::to_string(result.actions.size() + result.skipped + 1) +
                            " has a coordinate note nested more than " +
                            std::to_string(model::ACTION_NESTING_LIMIT - 1) +
                            " levels deep; a macro file holding it could not be read back";
            result.actions.clear();
            return result;
        }
        result.actions.push_back(std::move(*action));
    }
    return result;
}

} // namespace qs::ui
