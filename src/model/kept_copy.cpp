#include "model/kept_copy.h"

#include "model/atomic_file.h"
#include "model/json_reader.h"

#include <new>
#include <system_error>

namespace qs::model {

namespace fs = std::filesystem;

namespace {

constexpr int KEPT_NAME_LIMIT = 100;

} // namespace

std::optional<KeptCopy> keep_copy_aside(const fs::path& source, const fs::path& folder,
                                        std::string_view stem, std::string* error)
{
    const auto fail = [&](std::string why) -> std::optional<KeptCopy> {
        if (error != nullptr) {
            *error = std::move(why);
        }
        return std::nullopt;
    };
    std::error_code ec;
    const auto size = fs::file_size(source, ec);
    if (ec) {
        return fail(ec.message());
    }
    if (size > JSON_FILE_SIZE_LIMIT) {
        return fail("it is too large to copy; it is left where it is");
    }
    std::string why;
    std::optional<std::string> content;
    try {
        content = AtomicFile::read(source, &why);
    } catch (const std::bad_alloc&) {
        return fail("it is too large to copy; it is left where it is");
    }
    if (!content) {
        return fail(why);
    }
    for (int n = 1; n <= KEPT_NAME_LIMIT; ++n) {
        std::string name(stem);
        if (n > 1) {
            name += "." + std::to_string(n);
        }
        name += ".json";
        const fs::path candidate = folder / name;
        if (fs::exists(candidate, ec)) {
            const auto existing = AtomicFile::read(candidate);
            if (existing && *existing == *content) {
                return KeptCopy{candidate, false};
            }
            continue;
        }
        if (AtomicFile::copy(source, candidate, &why)) {
            return KeptCopy{candidate, true};
        }
        return fail(why);
    }
    return fail("too many kept copies in the data folder");
}

} // namespace qs::model
