#pragma once

#include "device/serial_device.h"
#include "input/keyboard_passthrough.h"
#include "input/output_echo_suppression.h"

#include <functional>
#include <set>
#include <string>

namespace qs::engine {

// The board's release-all as the engine sends it: its key-up echoes announced and "RA" written
// in one step with respect to the user's keys typed through the board (so neither reads the
// other half-done), then the board's confirmation awaited outside that step, so the keyboard
// hook never waits for the board's reply. Keys in `skip_keys` (held physically by a caller that
// keeps them) get no announcement; keys in `also_held` (the board holds them, the echo store no
// longer counts them) get one. Adds the keys the board held to `released`. True when the line
// went out and the board confirmed it.
bool release_all_in_order(device::SerialDevice& device, input::OutputEchoSuppression& echo,
                          std::set<std::string>& released,
                          const std::set<std::string>& skip_keys = {},
                          const std::set<std::string>& also_held = {});

enum class ReleaseAllResult { sent, failed, declined };

// release_all_in_order, unless the user holds keys through the board at the moment it would go
// out: keys passed through, still held physically, and neither a running trigger's nor in
// `not_the_users`. Then nothing is sent and the answer is `declined`: the release-all would let
// go of those keys too, and pressing them again afterwards types them twice at the target. The
// look and the line are one step with respect to the user's keys typed through the board, so a
// key pressed meanwhile is either seen or typed after the release-all. `before_send` runs just
// before the line, for the announcements of the other echoes it brings.
ReleaseAllResult release_all_unless_the_user_holds_keys(
    device::SerialDevice& device, input::OutputEchoSuppression& echo,
    const input::KeyboardPassthrough& passthrough, std::set<std::string>& released,
    const std::set<std::string>& skip_keys = {}, const std::set<std::string>& not_the_users = {},
    const std::function<void()>& before_send = {}, const std::set<std::string>& also_held = {});

// Lets go of a key the board holds for a macro, one line. Its echo is the board's from before
// the line is written (another thread's release-all may get ahead of it, and a busy board may
// keep the line waiting behind others for a long while) until the usual grace after the line
// has gone: the grace is measured from when it left, not from when it was asked for.
// `announce`: the board is known to hold the key, so the line's echo is announced.
bool release_macro_key(input::KeyboardPassthrough& passthrough, input::OutputEchoSuppression& echo,
                       const std::string& key, bool announce = true);

// Announces the echoes of the board's releases of `buttons` (a release-all's or single lines').
void announce_button_releases(input::OutputEchoSuppression& echo,
                              const std::set<std::string>& buttons);

// Releases `buttons` on the board one line each, their echoes announced and their macro marks
// cleared first. True when every line went out.
bool release_buttons_one_by_one(device::SerialDevice& device, input::OutputEchoSuppression& echo,
                                const std::set<std::string>& buttons);

// In place of the release-all while the user holds keys through the board, which would let go
// of those keys too (pressing them again afterwards types them twice at the target): lets go,
// one line each, of what else the board holds. That is the keys whose release the hook never
// saw, keys left by macros, `extra_keys` (keys the caller knows the board may hold), and
// `buttons`. Keys passed through for a running trigger stay for the restore that follows. Adds
// the keys let go of to `released`. True when every line went out and the board confirmed them.
bool release_all_but_the_users_keys(device::SerialDevice& device,
                                    input::OutputEchoSuppression& echo,
                                    input::KeyboardPassthrough& passthrough,
                                    std::set<std::string>& released,
                                    const std::set<std::string>& buttons,
                                    const std::set<std::string>& extra_keys = {});

} // namespace qs::engine
