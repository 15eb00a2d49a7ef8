#include "ui/action_clipboard_codec.h"

#include "model/json_reader.h"

#include <QString>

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

bool valid_utf8(std::string_view text)
{
    const QByteArray bytes(text.data(), static_cast<qsizetype>(text.size()));
    const QString decoded = QString::fromUtf8(bytes);
    return decoded.toUtf8() == bytes;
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
        result.actions.push_back(std::move(*action));
    }
    return result;
}

} // namespace qs::ui
