#pragma once

#include "update/update_connection.h"
#include "update/update_manifest.h"

#include <QString>

#include <filesystem>
#include <optional>
#include <vector>

namespace qs::update {

inline constexpr const char* DOWNLOAD_TOO_SMALL_TEXT =
    "다운로드한 실행 파일의 크기가 비정상적으로 작습니다.";
inline constexpr const char* DOWNLOAD_DIGEST_MISMATCH_TEXT =
    "다운로드한 파일의 SHA-256 값이 일치하지 않습니다.";
inline constexpr const char* DOWNLOAD_FOLDER_PREFIX = "quillstream_update_";
inline constexpr const char* DOWNLOAD_FILE_NAME = "Quillstream.exe.new";

// Removes what an update that ended early left in `temp_dir`: folders named
// "quillstream_update_…" that hold nothing but the download and the replacer script (a folder
// holding anything else is left alone). The removed folders' paths.
std::vector<std::filesystem::path> remove_update_leftovers(const std::filesystem::path& temp_dir);

// Both calls block their thread with an event loop of their own until the request ends, so they
// run on a worker thread. Only HTTPS with a verified certificate is spoken; a redirect to
// anything but HTTPS ends the request. A response whose status is not 2xx is refused before any
// of its body is read. A request that makes no progress for the connection's time-out fails, and
// so does one that is not done by its deadline (a fixed one for the manifest; for the download
// one that grows with the file's size). Errors come back as the user's message in `error`.

// GET of the manifest; at most UPDATE_MANIFEST_MAX_BYTES of the body are read.
std::optional<UpdateManifest> fetch_update_manifest(const UpdateConnection& connection,
                                                    QString& error);

// Downloads the manifest's executable into a new private temporary folder named
// "quillstream_update_…" as "Quillstream.exe.new", hashing it as it arrives; the path of the
// verified file. On any failure (network, size, digest) the whole folder is removed again.
std::optional<QString> download_update_exe(const UpdateManifest& manifest,
                                           const UpdateConnection& connection, QString& error);

} // namespace qs::update
