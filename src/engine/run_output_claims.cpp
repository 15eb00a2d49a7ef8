#include "engine/run_output_claims.h"

namespace qs::engine {

RunOutputClaims::Claim RunOutputClaims::begin(std::set<std::string> keys,
                                              std::set<std::string> buttons)
{
    std::lock_guard<std::mutex> guard(lock_);
    const Claim claim = ++next_;
    claims_.emplace(claim, Entry{std::move(keys), std::move(buttons)});
    return claim;
}

RunOutputClaims::Share RunOutputClaims::share(Claim claim, const std::set<std::string>& keys,
                                              const std::set<std::string>& buttons, bool end)
{
    Share share{keys, buttons, false};
    std::lock_guard<std::mutex> guard(lock_);
    if (end) {
        claims_.erase(claim);
    }
    for (const auto& [other, entry] : claims_) {
        if (other == claim) {
            continue;
        }
        share.others_running = true;
        for (const std::string& key : entry.keys) {
            share.keys.erase(key);
        }
        for (const std::string& button : entry.buttons) {
            share.buttons.erase(button);
        }
    }
    return share;
}

void RunOutputClaims::end(Claim claim)
{
    if (claim == 0) {
        return;
    }
    std::lock_guard<std::mutex> guard(lock_);
    claims_.erase(claim);
}

std::size_t RunOutputClaims::active() const
{
    std::lock_guard<std::mutex> guard(lock_);
    return claims_.size();
}

} // namespace qs::engine
