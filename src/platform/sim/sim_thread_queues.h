#pragma once

#include "platform/thread_message_queues.h"

namespace qs::platform::sim {

using SimThreadQueues = platform::ThreadMessageQueues;

} // namespace qs::platform::sim
