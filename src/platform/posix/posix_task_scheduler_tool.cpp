#include "platform/task_scheduler_tool.h"

#include <cstdlib>

namespace qs::platform {

std::unique_ptr<TaskSchedulerTool> make_native_task_scheduler_tool()
{
    // There is no Task Scheduler here: what would be registered is recorded instead.
    const char* dir = std::getenv("QUILLSTREAM_TASK_RECORD_DIR");
    return std::make_unique<RecordingTaskSchedulerTool>(
        dir != nullptr && *dir != '\0' ? std::filesystem::path(dir) : std::filesystem::path());
}

} // namespace qs::platform
