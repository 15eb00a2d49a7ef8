#include "engine/run_registry.h"

#include "model/key_names.h"

namespace qs::engine {

std::uint64_t SequenceRunIds::start_sequence_run_id(const std::string& trigger_id)
{
    const std::string key = model::normalize_key(trigger_id);
    if (key.empty()) {
        return 0;
    }
    std::lock_guard<std::recursive_mutex> guard(sequence_run_lock_);
    const std::uint64_t id = ++sequence_run_counter_;
    sequence_run_ids_[key] = id;
    return id;
}

void SequenceRunIds::clear_sequence_run_id(const std::string& trigger_id, std::uint64_t run_id)
{
    const std::string key = model::normalize_key(trigger_id);
    std::lock_guard<std::recursive_mutex> guard(sequence_run_lock_);
    auto it = sequence_run_ids_.find(key);
    if (it != sequence_run_ids_.end() && it->second == run_id) {
        sequence_run_ids_.erase(it);
    }
}

bool SequenceRunIds::sequence_run_replaced(const std::string& trigger_id,
                                           std::uint64_t run_id) const
{
    const std::string key = model::normalize_key(trigger_id);
    std::lock_guard<std::recursive_mutex> guard(sequence_run_lock_);
    auto it = sequence_run_ids_.find(key);
    return it != sequence_run_ids_.end() && it->second != run_id;
}

std::uint64_t SequenceRunIds::current_sequence_run_id(const std::string& trigger_id) const
{
    const std::string key = model::normalize_key(trigger_id);
    std::lock_guard<std::recursive_mutex> guard(sequence_run_lock_);
    auto it = sequence_run_ids_.find(key);
    return it == sequence_run_ids_.end() ? 0 : it->second;
}

void SequenceRunIds::clear_all()
{
    std::lock_guard<std::recursive_mutex> guard(sequence_run_lock_);
    sequence_run_ids_.clear();
}

} // namespace qs::engine
