// data/advanced.json as the program reads it at start and at every update check: any bytes. The
// options that come out are always usable, a switch changes only for a JSON boolean, and an
// update address that is not HTTPS is never taken without a warning.

#include "model/advanced_options.h"
#include "model/json_reader.h"

#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;

const qs::model::AppPaths& paths()
{
    static const qs::model::AppPaths p = [] {
        qs::model::AppPaths out;
        out.app_root =
            fs::temp_directory_path() / ("qs-fuzz-advanced-" + std::to_string(::getpid()));
        out.working_dir = out.app_root;
        std::error_code ec;
        fs::create_directories(out.app_data_dir(), ec);
        return out;
    }();
    return p;
}

bool is_https(const std::string& url)
{
    if (url.size() < 8) {
        return false;
    }
    std::string scheme = url.substr(0, 8);
    for (char& c : scheme) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return scheme == "https://";
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace qs::model;
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    {
        std::ofstream out(paths().advanced_options_file(), std::ios::binary | std::ios::trunc);
        out << bytes;
    }
    std::vector<std::string> warnings;
    const AdvancedOptions options = load_advanced_options(paths(), &warnings);
    if (options.update_manifest_url.empty()) {
        __builtin_trap();
    }
    if (!is_https(options.update_manifest_url) && warnings.empty()) {
        __builtin_trap(); // an address the check refuses, taken in silence
    }
    for (const auto& line : warnings) {
        if (line.rfind("advanced.json: ", 0) != 0) {
            __builtin_trap();
        }
    }

    // A switch is off only where the file says false in so many words.
    std::string_view body = bytes;
    if (body.starts_with("\xEF\xBB\xBF")) {
        body.remove_prefix(3);
    }
    const auto parsed = parse_json_bounded(body);
    const AdvancedOptions defaults;
    const std::pair<const char*, bool AdvancedOptions::*> switches[] = {
        {"hook_health_watchdog", &AdvancedOptions::hook_health_watchdog},
        {"precise_waits", &AdvancedOptions::precise_waits},
        {"stuck_key_sync", &AdvancedOptions::stuck_key_sync},
    };
    for (const auto& [key, field] : switches) {
        bool expected = defaults.*field;
        if (parsed && parsed->is_object()) {
            const auto it = parsed->find(key);
            if (it != parsed->end() && it->is_boolean()) {
                expected = it->get<bool>();
            }
        }
        if (options.*field != expected) {
            __builtin_trap();
        }
    }
    return 0;
}
