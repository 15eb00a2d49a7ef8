#include "update/update_connection.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>

namespace qs::update {

namespace {

// A positive whole number written alone, or nothing.
std::optional<std::int64_t> positive_number(const std::optional<std::string>& text)
{
    if (!text || text->empty()) {
        return std::nullopt;
    }
    std::int64_t value = 0;
    const char* end = text->data() + text->size();
    const auto [ptr, ec] = std::from_chars(text->data(), end, value);
    if (ec != std::errc() || ptr != end || value <= 0) {
        return std::nullopt;
    }
    return value;
}

} // namespace

std::chrono::milliseconds download_deadline(const UpdateConnection& connection, std::int64_t bytes)
{
    const std::int64_t counted = std::clamp<std::int64_t>(bytes, 0, connection.max_download_bytes);
    // Whole milliseconds per started 1/1024 MiB: exact enough, and no floating point.
    const std::int64_t kib = (counted + 1023) / 1024;
    return connection.download_deadline_base +
           std::chrono::milliseconds(connection.download_deadline_per_mib.count() * kib / 1024);
}

std::optional<std::string> read_process_environment(const char* name)
{
    const char* value = std::getenv(name);
    if (value == nullptr) {
        return std::nullopt;
    }
    return std::string(value);
}

UpdateConnection update_connection(const model::AdvancedOptions& options,
                                   const EnvironmentReader& environment)
{
    UpdateConnection connection;
    connection.manifest_url = options.update_manifest_url;
    if (const auto url = environment(UPDATE_URL_VARIABLE); url && !url->empty()) {
        connection.manifest_url = *url;
    }
    if (const auto ca = environment(UPDATE_CA_FILE_VARIABLE); ca) {
        connection.ca_file = *ca;
    }
    if (const auto ms = positive_number(environment(UPDATE_CHECK_TIMEOUT_VARIABLE))) {
        connection.check_timeout =
            std::min(connection.check_timeout, std::chrono::milliseconds(*ms));
    }
    if (const auto ms = positive_number(environment(UPDATE_DOWNLOAD_TIMEOUT_VARIABLE))) {
        connection.download_timeout =
            std::min(connection.download_timeout, std::chrono::milliseconds(*ms));
    }
    if (const auto bytes = positive_number(environment(UPDATE_MAX_DOWNLOAD_VARIABLE))) {
        connection.max_download_bytes = std::min(connection.max_download_bytes, *bytes);
    }
    return connection;
}

} // namespace qs::update
