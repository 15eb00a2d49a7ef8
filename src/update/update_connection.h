#pragma once

#include "model/advanced_options.h"
#include "update/update_version.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace qs::update {

inline constexpr const char* UPDATE_URL_VARIABLE = "QUILLSTREAM_UPDATE_URL";
inline constexpr const char* UPDATE_CA_FILE_VARIABLE = "QUILLSTREAM_UPDATE_CA_FILE";
// Tests and slow links may lower these limits through the environment, never raise them.
inline constexpr const char* UPDATE_CHECK_TIMEOUT_VARIABLE = "QUILLSTREAM_UPDATE_CHECK_TIMEOUT_MS";
inline constexpr const char* UPDATE_DOWNLOAD_TIMEOUT_VARIABLE =
    "QUILLSTREAM_UPDATE_DOWNLOAD_TIMEOUT_MS";
inline constexpr const char* UPDATE_MAX_DOWNLOAD_VARIABLE = "QUILLSTREAM_UPDATE_MAX_DOWNLOAD_BYTES";

// However steadily a server trickles, a request ends by its deadline: the manifest's is fixed,
// the download's grows with the file's size (Content-Length, or the bytes received so far).
inline constexpr std::chrono::seconds UPDATE_CHECK_DEADLINE{15};
inline constexpr std::chrono::seconds UPDATE_DOWNLOAD_DEADLINE_BASE{60};
inline constexpr std::chrono::seconds UPDATE_DOWNLOAD_DEADLINE_PER_MIB{1};

inline constexpr std::int64_t UPDATE_MIN_DOWNLOAD_BYTES = 1048576;
inline constexpr std::int64_t UPDATE_MAX_DOWNLOAD_BYTES = 256LL * 1024 * 1024;

// Where and how the update check talks to its server.
struct UpdateConnection {
    std::string manifest_url;
    // PEM certificates trusted besides the system's (an organisation's own update server).
    std::string ca_file;
    // Longest time without any progress before a request fails.
    std::chrono::milliseconds check_timeout = std::chrono::seconds(UPDATE_CHECK_TIMEOUT_SECONDS);
    std::chrono::milliseconds download_timeout =
        std::chrono::seconds(UPDATE_DOWNLOAD_TIMEOUT_SECONDS);
    std::int64_t max_download_bytes = UPDATE_MAX_DOWNLOAD_BYTES;
    // Longest time a whole request may take, progress or not.
    std::chrono::milliseconds check_deadline = UPDATE_CHECK_DEADLINE;
    std::chrono::milliseconds download_deadline_base = UPDATE_DOWNLOAD_DEADLINE_BASE;
    std::chrono::milliseconds download_deadline_per_mib = UPDATE_DOWNLOAD_DEADLINE_PER_MIB;
};

// The download's deadline for a file of `bytes` bytes: the base and the time per MiB.
std::chrono::milliseconds download_deadline(const UpdateConnection& connection, std::int64_t bytes);

using EnvironmentReader = std::function<std::optional<std::string>(const char* name)>;

// The process environment.
std::optional<std::string> read_process_environment(const char* name);

// The advanced options, then the environment's overrides.
UpdateConnection update_connection(const model::AdvancedOptions& options,
                                   const EnvironmentReader& environment = read_process_environment);

} // namespace qs::update
