#include "engine/macro_controller.h"

#include "input/keyboard_trace_filter.h"
#include "model/key_names.h"
#include "platform/precise_wait.h"

#include <algorithm>

namespace qs::engine {

MacroController::MacroController(device::SerialDevice& device, Options options)
    : hooks_(options.hooks ? *options.hooks : platform::input_hooks()),
      debug_state_(win_state_, passthrough_state_, options.own_foreground),
      core_(device, options.clock ? *options.clock : platform::SteadyClock::instance(),
            options.trace, &debug_state_),
      echo_(core_.clock, passthrough_state_, input::ProfileTracer(options.trace, &debug_state_)),
      passthrough_(device, passthrough_state_, &echo_,
                   input::ProfileTracer(options.trace, &debug_state_), core_.clock,
                   input::KeyboardPassthrough::Hooks{
                       [this] { return active_macro_trigger_input_keys(); },
                       [this](const std::string& modifier, bool output_was_down) {
                           return modifiers_.send_modifier_keyup(modifier, output_was_down);
                       }}),
      raw_input_(core_.clock, input::RawKeyboardInput::Options{
                                  input::ProfileTracer(options.trace, &debug_state_), options.hooks,
                                  options.focused_text_input
                                      ? options.focused_text_input
                                      : std::function<bool()>([this] {
                                            return text_input_focus_published() &&
                                                   input::foreground_window_is_own_process();
                                        }),
                                  [this] { return rp_trigger_pipeline_enabled(); },
                                  [] { return input::foreground_window_is_own_process(); }}),
      rp_output_(core_.clock,
                 input::RpTriggerOutputQueue::Options{
                     input::ProfileTracer(options.trace, &debug_state_),
                     [this] { return rp_trigger_pipeline_enabled(); },
                     [this](const std::string& key, bool pressed) {
                         return core_.device.send_key_event(key, pressed);
                     },
                     [this] { core_.device.release_all(); }, &raw_input_,
                     [] { return input::foreground_window_is_own_process(); },
                     [this](const model::RpTriggerOutput& t) { rp_output_undelivered(t); }}),
      win_logic_(passthrough_, win_state_, raw_input_, core_.clock,
                 input::ProfileTracer(options.trace, &debug_state_), win_logic_callbacks(),
                 options.desktop),
      modifiers_(core_, passthrough_state_, passthrough_, modifier_callbacks(),
                 hooks_.keys_pass_natively()),
      toggle_pause_(core_), jiggle_(core_), player_(core_, echo_, modifiers_, passthrough_),
      hardware_repeat_(core_, echo_, passthrough_), cycle_(core_, player_, hardware_repeat_),
      runners_(core_, player_, cycle_, toggle_pause_, jiggle_, modifiers_, sequence_ids_),
      release_watch_(
          core_,
          ReleaseWatch::Callbacks{
              [this](const std::string& id) { return macro_trigger_runtime_active(id); },
              [this](const model::MacroModel& m) { return macro_trigger_still_down_for_watch(m); },
              [this](const MacroPtr& m) { handle_key_up(m); }}),
      profile_hotkeys_(core_, win_state_, [this] { win_logic_.release_win_everywhere(); }),
      tables_(TriggerTables::build({})), hook_health_(core_.clock),
      passthrough_handler_(passthrough_, win_state_, *this, core_.clock,
                           input::KeyboardPassthroughHandler::Options{
                               &echo_, input::ProfileTracer(options.trace, &debug_state_),
                               input::profile_trace_vk, hooks_.keys_pass_natively()}),
      rp_keyboard_(rp_output_, passthrough_handler_, win_state_, win_logic_, raw_input_, *this,
                   core_.clock, input::ProfileTracer(options.trace, &debug_state_),
                   rp_keyboard_callbacks()),
      keyboard_hook_(passthrough_handler_, echo_, win_state_, *this,
                     input::KeyboardHookPipeline::Options{
                         input::ProfileTracer(options.trace, &debug_state_),
                         input::profile_trace_vk,
                         [this](const std::string& line) { core_.log(line); }, options.hooks,
                         &raw_input_, &win_logic_, &hook_health_, &rp_keyboard_}),
      mouse_hook_(
          echo_, *this,
          input::MouseHookPipeline::Options{input::ProfileTracer(options.trace, &debug_state_),
                                            [this](const std::string& line) { core_.log(line); },
                                            options.hooks, nullptr, &hook_health_}),
      input_health_(
          InputHealthMonitor::Parts{core_, hook_health_, keyboard_hook_, mouse_hook_, passthrough_,
                                    input::ProfileTracer(options.trace, &debug_state_),
                                    [this] { return any_macro_running(); }, options.hooks, nullptr})
{
    passthrough_handler_.set_win_key_logic(&win_logic_);
    passthrough_handler_.set_raw_keyboard_input(&raw_input_);
    passthrough_handler_.set_rp_trigger_keyboard(&rp_keyboard_);
    // In the selective pipeline the output route is the ordered queue.
    passthrough_.set_selective_output(
        [this](const std::string& key, bool pressed) -> std::optional<bool> {
            if (!rp_trigger_pipeline_enabled()) {
                return std::nullopt;
            }
            return rp_output_.queue_rp_trigger_output(key, pressed, "physical_trigger");
        });
    win_logic_.set_passthrough_handler(&passthrough_handler_);
    // A cycle that makes its own trigger's event can only be watched where something tells the
    // board from the user: every edge it makes must otherwise be announced, which the board's
    // loop does not do. Raw Input tells the keyboards apart; nothing tells the mice apart, so a
    // cycle that scrolls its trigger's way or clicks its trigger button always runs here, where
    // each notch and click is counted as it goes out and the first one beyond them is the
    // user's (a toggle on the wheel could not be switched off with the wheel otherwise).
    cycle_.set_keep_on_pc(
        [this](const model::MacroModel& macro, const std::vector<model::ActionModel>& body) {
            const std::string trigger = model::normalize_key(macro.trigger_key);
            if (trigger.empty()) {
                return false;
            }
            if (is_mouse_trigger(trigger)) {
                return std::any_of(body.begin(), body.end(), [&](const model::ActionModel& action) {
                    return action_makes_mouse_trigger(action, trigger);
                });
            }
            if (raw_input_.raw_keyboard_discriminates()) {
                return false;
            }
            return std::any_of(body.begin(), body.end(), [&](const model::ActionModel& action) {
                return !action.key.empty() && model::normalize_key(action.key) == trigger;
            });
        });
    hook_health_.set_enabled(options.hook_health_watchdog);
    input_health_.set_stuck_key_sync_enabled(options.stuck_key_sync);
    platform::set_precise_waits_enabled(options.precise_waits);
    // An echo's window runs from when its line left for the board, and a board that answers
    // "SYNC" closes the windows of what it has carried out.
    core_.device.set_lines_sent_observer([this](std::string_view buffer) {
        echo_.note_lines_sent(buffer, core_.device.move_sync_supported());
    });
    core_.device.set_output_confirmed_observer([this] { echo_.note_output_confirmed(); });
}

input::WinKeyLogic::Callbacks MacroController::win_logic_callbacks()
{
    input::WinKeyLogic::Callbacks callbacks;
    callbacks.stop_all_macros_for_win = [this] {
        if (hooks_closed()) {
            return;
        }
        // Off the hook thread: a stop can wait on the board, and the hook must answer at once.
        auto stop = [this] {
            stop_all_macros("Win 키로 모든 매크로 정지", /*restore_passthrough=*/false,
                            /*skip_physical_release_ignores=*/true);
        };
        if (!core_.threads().spawn("win-stop-all", stop)) {
            stop();
        }
    };
    callbacks.request_profile_switch = [this](int index) {
        profile_hotkeys_.request_profile_switch(index);
    };
    callbacks.run_in_background = [this](std::function<void()> work) {
        return static_cast<bool>(core_.threads().spawn("win-output", std::move(work)));
    };
    callbacks.own_foreground = [] { return input::foreground_window_is_own_process(); };
    return callbacks;
}

input::RpTriggerKeyboard::Callbacks MacroController::rp_keyboard_callbacks()
{
    input::RpTriggerKeyboard::Callbacks callbacks;
    callbacks.stop_all_macros = [this](const std::string& log_text) {
        if (hooks_closed()) {
            return;
        }
        // Off the hook thread: a stop can wait on the board, and the hook must answer at once.
        auto stop = [this, log_text] {
            stop_all_macros(log_text, /*restore_passthrough=*/false,
                            /*skip_physical_release_ignores=*/true);
        };
        if (!core_.threads().spawn("win-stop-all", stop)) {
            stop();
        }
    };
    callbacks.schedule = [this](double delay, std::function<void()> fn) {
        core_.timers().schedule(delay, std::move(fn));
    };
    callbacks.configured_trigger_blocks_typematic = [this](const std::string& key) {
        return configured_macro_trigger_blocks_typematic(key);
    };
    return callbacks;
}

void MacroController::rp_output_undelivered(const model::RpTriggerOutput& transaction)
{
    if (transaction.pressed) {
        // The board may not hold the key: its release is not sent through the board (it would
        // wait in vain for an echo), it goes to the system natively.
        passthrough_state_.with_lock([&](input::KeyboardPassthroughState::Sets& s) {
            s.keyboard_passthrough_down.erase(transaction.key);
            s.win_hold_passthrough_keys.erase(transaction.key);
        });
        return;
    }
    // The hook swallowed the user's release for the board to type it; the board did not. A
    // release injected through the system reaches the target instead (a key that is not down
    // there ignores it), so nothing stays held.
    win_logic_.send_os_key_event_for_hotkey(transaction.key, false);
    core_.trace_plain("rp_trigger_release_injected key=" + transaction.key +
                      " seq=" + std::to_string(transaction.sequence));
}

bool MacroController::rp_trigger_pipeline_enabled() const
{
    return !hooks_.keys_pass_natively() && core_.device.selective_passthrough_supported() &&
           core_.device.is_connected();
}

bool MacroController::any_macro_running()
{
    const bool registered = runs_.with_lock([](const RunRegistry::Maps& maps) {
        return !maps.pressed_triggers.empty() || !maps.repeat_running.empty() ||
               !maps.toggle_running.empty() || !maps.sequence_running.empty() ||
               !maps.sequence_pressed.empty();
    });
    return registered || core_.threads().active_count() != 0;
}

TriggerModifiers::Callbacks MacroController::modifier_callbacks()
{
    TriggerModifiers::Callbacks callbacks;
    callbacks.combo_macro = [this](const std::string& modifier, const std::string& key) {
        return trigger_tables()->keyboard_macro(modifier, key);
    };
    callbacks.combo_keys = [this](const std::string& modifier) {
        const TriggerTablesPtr tables = trigger_tables();
        auto it = tables->combo_trigger_keys.find(modifier);
        return it == tables->combo_trigger_keys.end() ? std::set<std::string>() : it->second;
    };
    callbacks.trigger_pressed = [this](const std::string& trigger_id) {
        return runs_.with_lock([&](const RunRegistry::Maps& maps) {
            return maps.pressed_triggers.count(trigger_id) != 0;
        });
    };
    callbacks.pressed_combo_macros = [this](const std::string& modifier) {
        return pressed_combo_macros(modifier);
    };
    callbacks.handle_key_up = [this](const MacroPtr& macro) { handle_key_up(macro); };
    return callbacks;
}

MacroController::~MacroController()
{
    // The hooks go first, and from then on the hook paths find no trigger, so no event reaches
    // a controller that is shutting down. Their checker goes before them, or it would put them
    // back.
    input_health_.stop();
    keyboard_hook_.stop_keyboard_hook();
    mouse_hook_.stop_mouse_hook();
    hooks_closed_.store(true, std::memory_order_release);
    // Queued selective output does not outlive the program: the worker ends at once and the
    // clean-ups below queue nothing (the stop releases everything on the board itself).
    rp_output_.close_rp_trigger_output();
    // A desktop that takes triggers away by grabbing them lets go of them with the engine.
    hooks_.arm_triggers({});
    try {
        stop_all_macros();
    } catch (...) {
    }
    core_.shutdown();
    // Every producer has ended: a worker that a clean-up racing the close started ends too,
    // before the pieces its callbacks use go away.
    rp_output_.close_rp_trigger_output();
    core_.device.set_lines_sent_observer(nullptr);
    core_.device.set_output_confirmed_observer(nullptr);
}

// --- trigger tables ---------------------------------------------------------------------------

TriggerTablesPtr MacroController::trigger_tables() const
{
    std::lock_guard<std::mutex> guard(tables_lock_);
    return tables_;
}

void MacroController::set_macros(const std::vector<model::MacroModel>& macros)
{
    TriggerTablesPtr tables = TriggerTables::build(macros);
    {
        std::lock_guard<std::mutex> guard(tables_lock_);
        tables_ = tables;
    }
    std::set<std::string> plain_keys;
    for (const auto& [key, macro] : tables->trigger_map) {
        plain_keys.insert(key);
    }
    trigger_key_index_.rebuild(plain_keys, tables->combo_trigger_keys);
    if (core_.tracing()) {
        // The armed list as the engine now holds it, for anyone reading the trace.
        std::string line = "set_macros count=" + std::to_string(tables->macros.size()) + " armed=";
        for (std::size_t i = 0; i < tables->macros.size(); ++i) {
            const auto& macro = *tables->macros[i];
            line += (i == 0 ? "" : ",") + macro.trigger_key + ":" + macro.id;
        }
        core_.trace_plain(line);
    }
    // Runs go on across a new set of macros: a modifier one of them keeps from the target stays
    // kept until that run gives it back.
    modifiers_.clear_modifier_hold_states(/*keep_running_captures=*/true);
    runs_.with_lock([&](RunRegistry::Maps& maps) {
        for (auto it = maps.pressed_triggers.begin(); it != maps.pressed_triggers.end();) {
            if (tables->trigger_ids.count(*it) == 0) {
                it = maps.pressed_triggers.erase(it);
            } else {
                ++it;
            }
        }
    });
    if (listener_started_.load()) {
        // A desktop that can only take away what it grabbed grabs the new set.
        hooks_.arm_triggers(armed_triggers_of(*tables));
        ensure_keyboard_hook_running();
        refresh_mouse_listener();
    }
}

MacroPtr MacroController::keyboard_macro_for_event(const std::string& key_name, bool pressed)
{
    const std::string key = model::normalize_key(key_name);
    if (key.empty()) {
        return nullptr;
    }
    const TriggerTablesPtr tables = trigger_tables();
    if (pressed) {
        for (const std::string modifier : {"ctrl", "alt"}) {
            if (!modifiers_.trigger_modifier_down_for_event(modifier)) {
                continue;
            }
            const std::string reason = modifiers_.combo_trigger_block_reason(modifier, key);
            if (!reason.empty()) {
                core_.trace_state("keyboard_combo_blocked modifier=" + modifier + " key=" + key +
                                  " reason=" + reason);
                return nullptr;
            }
            MacroPtr macro = tables->keyboard_macro(modifier, key);
            if (macro) {
                modifiers_.claim_combo_modifier_owner(modifier, key);
            }
            // A held Ctrl or Alt never lets a plain trigger fire.
            return macro;
        }
        return tables->keyboard_macro("", key);
    }
    for (const std::string modifier : {"ctrl", "alt", ""}) {
        MacroPtr macro = tables->keyboard_macro(modifier, key);
        if (!macro) {
            continue;
        }
        const std::string id = macro_trigger_id(*macro);
        const bool pressed_now = runs_.with_lock(
            [&](const RunRegistry::Maps& maps) { return maps.pressed_triggers.count(id) != 0; });
        if (pressed_now) {
            return macro;
        }
    }
    return nullptr;
}

std::string MacroController::trace_macro_fields(const std::string& trigger_id,
                                                const model::MacroModel& macro) const
{
    return "trigger=" + trigger_id + " type=" + std::string(macro.macro_type.text()) +
           " macro=" + macro.name;
}

void MacroController::handle_key_down(const MacroPtr& macro)
{
    if (!macro) {
        return;
    }
    const std::string trigger_id = macro_trigger_id(*macro);
    if (trigger_id.empty()) {
        return;
    }
    const bool duplicate = runs_.with_lock(
        [&](RunRegistry::Maps& maps) { return !maps.pressed_triggers.insert(trigger_id).second; });
    if (duplicate) {
        core_.trace_state("macro_key_down_ignored_duplicate " +
                          trace_macro_fields(trigger_id, *macro));
        return;
    }
    core_.trace_state("macro_key_down " + trace_macro_fields(trigger_id, *macro));
    schedule_active_trigger_release_watch(macro);
    modifiers_.suppress_macro_trigger_passthrough(*macro);
    const std::uint64_t token = toggle_pause_.begin_toggle_pause_for_macro(
        trigger_id, macro->macro_type.value(), macro->name);
    const std::uint64_t generation = core_.current_stop_generation();

    switch (macro->macro_type.value()) {
    case model::MacroType::once:
        start_once(macro, trigger_id, token, generation);
        break;
    case model::MacroType::sequence:
        start_sequence(macro, trigger_id, token, generation);
        break;
    case model::MacroType::repeat:
        start_repeat(macro, trigger_id, token, generation);
        break;
    case model::MacroType::toggle:
        start_or_stop_toggle(macro, trigger_id, generation);
        break;
    case model::MacroType::other:
        toggle_pause_.end_toggle_pause_for_macro(token, trigger_id, macro->name);
        break;
    }
}

void MacroController::start_once(const MacroPtr& macro, const std::string& trigger_id,
                                 std::uint64_t token, std::uint64_t generation)
{
    const auto capture = modifiers_.reserve_trigger_modifier_capture(*macro);
    const RunOutputClaims::Claim claim = player_.begin_run_output(*macro);
    auto started = core_.threads().spawn("macro-once", [=, this] {
        runners_.run_once(macro, generation, token, trigger_id, capture, claim);
    });
    if (!started) {
        player_.end_run_output(claim);
        modifiers_.restore_capture_token(capture);
        toggle_pause_.end_toggle_pause_for_macro(token, trigger_id, macro->name);
    }
}

void MacroController::start_sequence(const MacroPtr& macro, const std::string& trigger_id,
                                     std::uint64_t token, std::uint64_t generation)
{
    const bool already = runs_.with_lock([&](const RunRegistry::Maps& maps) {
        return maps.sequence_pressed.count(trigger_id) != 0;
    });
    if (already) {
        toggle_pause_.end_toggle_pause_for_macro(token, trigger_id, macro->name);
        return;
    }
    const auto capture = modifiers_.reserve_trigger_modifier_capture(*macro);
    const std::uint64_t run_id = sequence_ids_.start_sequence_run_id(trigger_id);
    const RunOutputClaims::Claim claim = player_.begin_run_output(*macro);
    auto stop = make_stop_signal();
    runs_.with_lock([&](RunRegistry::Maps& maps) {
        if (capture) {
            maps.sequence_modifier_capture_tokens[trigger_id] = capture;
        }
        maps.sequence_output_claims[trigger_id] = claim;
        maps.sequence_pressed[trigger_id] = true;
        maps.sequence_toggle_pause_tokens[trigger_id] = token;
        maps.sequence_running[trigger_id] = stop;
    });
    auto thread = core_.threads().spawn("macro-sequence-press", [=, this] {
        runners_.run_sequence_press(macro, stop, generation, trigger_id, run_id, capture, claim);
    });
    if (!thread) {
        runs_.with_lock([&](RunRegistry::Maps& maps) {
            if (maps.sequence_running.count(trigger_id) != 0 &&
                maps.sequence_running[trigger_id] == stop) {
                maps.sequence_running.erase(trigger_id);
                maps.sequence_pressed.erase(trigger_id);
                maps.sequence_toggle_pause_tokens.erase(trigger_id);
                maps.sequence_modifier_capture_tokens.erase(trigger_id);
                maps.sequence_output_claims.erase(trigger_id);
            }
        });
        player_.end_run_output(claim);
        sequence_ids_.clear_sequence_run_id(trigger_id, run_id);
        modifiers_.restore_capture_token(capture);
        toggle_pause_.end_toggle_pause_for_macro(token, trigger_id, macro->name);
        return;
    }
    runs_.with_lock([&](RunRegistry::Maps& maps) {
        // Only while the press is still current: a stop of everything may have cleared it.
        auto running = maps.sequence_running.find(trigger_id);
        if (running != maps.sequence_running.end() && running->second == stop) {
            maps.sequence_threads[trigger_id] = thread;
        }
    });
}

void MacroController::start_repeat(const MacroPtr& macro, const std::string& trigger_id,
                                   std::uint64_t token, std::uint64_t generation)
{
    auto stop = make_stop_signal();
    const bool inserted = runs_.with_lock([&](RunRegistry::Maps& maps) {
        return maps.repeat_running.emplace(trigger_id, stop).second;
    });
    if (!inserted) {
        toggle_pause_.end_toggle_pause_for_macro(token, trigger_id, macro->name);
        return;
    }
    const auto capture = modifiers_.reserve_trigger_modifier_capture(*macro);
    const RunOutputClaims::Claim claim = player_.begin_run_output(*macro);
    auto started = core_.threads().spawn("macro-repeat", [=, this] {
        runners_.run_repeat(macro, stop, generation, token, trigger_id, capture, claim);
    });
    if (!started) {
        player_.end_run_output(claim);
        runs_.with_lock([&](RunRegistry::Maps& maps) {
            auto it = maps.repeat_running.find(trigger_id);
            if (it != maps.repeat_running.end() && it->second == stop) {
                maps.repeat_running.erase(it);
            }
        });
        modifiers_.restore_capture_token(capture);
        toggle_pause_.end_toggle_pause_for_macro(token, trigger_id, macro->name);
    }
}

void MacroController::start_or_stop_toggle(const MacroPtr& macro, const std::string& trigger_id,
                                           std::uint64_t generation)
{
    StopSignalPtr running = runs_.with_lock([&](RunRegistry::Maps& maps) -> StopSignalPtr {
        auto it = maps.toggle_running.find(trigger_id);
        if (it == maps.toggle_running.end()) {
            return nullptr;
        }
        StopSignalPtr stop = it->second;
        maps.toggle_running.erase(it);
        return stop;
    });
    if (running) {
        // Not woken: the runner must see a plain stop so that its cycle can finish.
        toggle_pause_.remove_toggle_pause_state(trigger_id, false);
        running->set();
        core_.log("[" + macro->name + "] 토글 정지");
        return;
    }
    const auto capture = modifiers_.reserve_trigger_modifier_capture(*macro);
    auto stop = make_stop_signal();
    const TogglePause::ToggleSignals signals = toggle_pause_.create_toggle_pause_state(trigger_id);
    runs_.with_lock([&](RunRegistry::Maps& maps) { maps.toggle_running[trigger_id] = stop; });
    const RunOutputClaims::Claim claim = player_.begin_run_output(*macro);
    auto started = core_.threads().spawn("macro-toggle", [=, this] {
        runners_.run_toggle(macro, stop, generation, trigger_id, signals.pause, signals.ack,
                            capture, claim);
    });
    if (!started) {
        player_.end_run_output(claim);
        runs_.with_lock([&](RunRegistry::Maps& maps) {
            auto it = maps.toggle_running.find(trigger_id);
            if (it != maps.toggle_running.end() && it->second == stop) {
                maps.toggle_running.erase(it);
            }
        });
        toggle_pause_.remove_toggle_pause_state(trigger_id, true, signals.pause.get());
        modifiers_.restore_capture_token(capture);
    }
}

void MacroController::handle_key_up(const MacroPtr& macro)
{
    if (!macro) {
        return;
    }
    const std::string trigger_id = macro_trigger_id(*macro);
    if (trigger_id.empty()) {
        return;
    }
    if (modifiers_.combo_owner_holds_macro(*macro)) {
        core_.trace_state("macro_key_up_ignored_combo_hold " +
                          trace_macro_fields(trigger_id, *macro));
        schedule_active_trigger_release_watch(macro);
        return;
    }
    core_.trace_state("macro_key_up " + trace_macro_fields(trigger_id, *macro));
    cancel_active_trigger_release_watch(trigger_id);

    const model::MacroType type = macro->macro_type.value();
    if (type == model::MacroType::repeat) {
        StopSignalPtr stop = runs_.with_lock([&](RunRegistry::Maps& maps) -> StopSignalPtr {
            maps.pressed_triggers.erase(trigger_id);
            auto it = maps.repeat_running.find(trigger_id);
            if (it == maps.repeat_running.end()) {
                return nullptr;
            }
            StopSignalPtr s = it->second;
            maps.repeat_running.erase(it);
            return s;
        });
        if (stop) {
            stop->set();
            core_.log("[" + macro->name + "] 반복 정지");
        }
    } else if (type == model::MacroType::sequence) {
        release_sequence(macro, trigger_id);
        return;
    } else {
        runs_.with_lock([&](RunRegistry::Maps& maps) { maps.pressed_triggers.erase(trigger_id); });
    }
    modifiers_.rearm_trigger_modifier_after_combo_release(*macro);
}

void MacroController::release_sequence(const MacroPtr& macro, const std::string& trigger_id)
{
    struct Taken {
        bool pressed = false;
        StopSignalPtr stop;
        RunHandlePtr thread;
        std::optional<CaptureToken> capture;
        std::uint64_t pause_token = 0;
        RunOutputClaims::Claim claim = 0;
    };
    Taken taken = runs_.with_lock([&](RunRegistry::Maps& maps) {
        Taken t;
        maps.pressed_triggers.erase(trigger_id);
        if (auto it = maps.sequence_pressed.find(trigger_id); it != maps.sequence_pressed.end()) {
            t.pressed = true;
            maps.sequence_pressed.erase(it);
        }
        if (auto it = maps.sequence_running.find(trigger_id); it != maps.sequence_running.end()) {
            t.stop = it->second;
            maps.sequence_running.erase(it);
        }
        if (auto it = maps.sequence_threads.find(trigger_id); it != maps.sequence_threads.end()) {
            t.thread = it->second;
            maps.sequence_threads.erase(it);
        }
        if (auto it = maps.sequence_modifier_capture_tokens.find(trigger_id);
            it != maps.sequence_modifier_capture_tokens.end()) {
            t.capture = it->second;
            maps.sequence_modifier_capture_tokens.erase(it);
        }
        if (auto it = maps.sequence_toggle_pause_tokens.find(trigger_id);
            it != maps.sequence_toggle_pause_tokens.end()) {
            t.pause_token = it->second;
            maps.sequence_toggle_pause_tokens.erase(it);
        }
        if (auto it = maps.sequence_output_claims.find(trigger_id);
            it != maps.sequence_output_claims.end()) {
            t.claim = it->second;
            maps.sequence_output_claims.erase(it);
        }
        return t;
    });
    const std::uint64_t run_id = sequence_ids_.current_sequence_run_id(trigger_id);
    sequence_ids_.clear_sequence_run_id(trigger_id, run_id);
    if (!taken.pressed && !taken.stop) {
        // The press was already ended by a stop of all macros.
        player_.end_run_output(taken.claim);
        modifiers_.restore_capture_token(taken.capture);
        toggle_pause_.end_toggle_pause_for_macro(taken.pause_token, trigger_id, macro->name);
        return;
    }
    if (taken.stop) {
        taken.stop->set();
    }
    if (!taken.thread || taken.thread->finished()) {
        player_.schedule_macro_action_modifier_cleanup(macro);
    }
    const std::uint64_t generation = core_.current_stop_generation();
    auto started = core_.threads().spawn("macro-sequence-release", [=, this] {
        runners_.run_sequence_release_after_press(macro, taken.thread, generation, trigger_id,
                                                  run_id, taken.pause_token, taken.capture,
                                                  taken.claim);
    });
    if (!started) {
        player_.end_run_output(taken.claim);
        modifiers_.restore_capture_token(taken.capture);
        toggle_pause_.end_toggle_pause_for_macro(taken.pause_token, trigger_id, macro->name);
    }
    modifiers_.rearm_trigger_modifier_after_combo_release(*macro);
}

std::set<std::string> MacroController::active_macro_trigger_input_keys() const
{
    const std::set<std::string> pressed =
        runs_.with_lock([](const RunRegistry::Maps& maps) { return maps.pressed_triggers; });
    std::set<std::string> keys;
    if (pressed.empty()) {
        return keys;
    }
    const TriggerTablesPtr tables = trigger_tables();
    for (const auto& [mod_key, macro] : tables->keyboard_trigger_map) {
        if (pressed.count(macro_trigger_id(*macro)) != 0) {
            const auto input = macro_trigger_input_keys(*macro);
            keys.insert(input.begin(), input.end());
        }
    }
    return keys;
}

bool MacroController::active_macro_blocks_key(const std::string& key_name) const
{
    const std::string key = model::normalize_key(key_name);
    return !key.empty() && active_macro_trigger_input_keys().count(key) != 0;
}

bool MacroController::configured_macro_trigger_blocks_typematic(const std::string& key_name) const
{
    const std::string key = model::normalize_key(key_name);
    if (key.empty()) {
        return false;
    }
    const TriggerTablesPtr tables = trigger_tables();
    for (const auto& [mod_key, macro] : tables->keyboard_trigger_map) {
        if (mod_key.second != key) {
            continue;
        }
        if (mod_key.first.empty() || modifiers_.trigger_modifier_down_for_event(mod_key.first)) {
            return true;
        }
    }
    return false;
}

bool MacroController::macro_trigger_runtime_active(const std::string& trigger_id) const
{
    return runs_.with_lock([&](const RunRegistry::Maps& maps) {
        return maps.pressed_triggers.count(trigger_id) != 0 ||
               maps.repeat_running.count(trigger_id) != 0 ||
               maps.sequence_running.count(trigger_id) != 0 ||
               maps.sequence_pressed.count(trigger_id) != 0;
    });
}

bool MacroController::macro_trigger_still_down_for_watch(const model::MacroModel& macro) const
{
    const auto keys = macro_trigger_input_keys(macro);
    if (keys.empty()) {
        return false;
    }
    return passthrough_state_.with_lock([&](const input::KeyboardPassthroughState::Sets& s) {
        for (const auto& key : keys) {
            if (s.keyboard_physical_down.count(key) == 0) {
                return false;
            }
        }
        return true;
    });
}

void MacroController::schedule_active_trigger_release_watch(const MacroPtr& macro, double delay)
{
    release_watch_.schedule_active_trigger_release_watch(macro, delay);
}

void MacroController::cancel_active_trigger_release_watch(const std::string& trigger_id)
{
    release_watch_.cancel_active_trigger_release_watch(trigger_id);
}

void MacroController::cancel_all_active_trigger_release_watches()
{
    release_watch_.cancel_all_active_trigger_release_watches();
}

// --- stopping ---------------------------------------------------------------------------------

void MacroController::stop_all_macros(const std::string& reason, bool restore_passthrough,
                                      bool skip_physical_release_ignores)
{
    std::vector<StopSignalPtr> signals;
    std::vector<RunOutputClaims::Claim> sequence_claims;
    std::set<std::string> run_keys;
    bool was_active = false;
    {
        std::lock_guard<std::recursive_mutex> stop_guard(stop_lock_);
        was_active = runs_.with_lock([](const RunRegistry::Maps& maps) {
            return !maps.repeat_running.empty() || !maps.toggle_running.empty() ||
                   !maps.sequence_running.empty() || !maps.sequence_pressed.empty() ||
                   !maps.pressed_triggers.empty();
        });
        core_.advance_stop_generation();
        runs_.with_lock([&](RunRegistry::Maps& maps) {
            for (auto* running :
                 {&maps.repeat_running, &maps.toggle_running, &maps.sequence_running}) {
                for (auto& [id, stop] : *running) {
                    signals.push_back(stop);
                }
                running->clear();
            }
            maps.sequence_pressed.clear();
            maps.sequence_toggle_pause_tokens.clear();
            maps.sequence_threads.clear();
            maps.sequence_modifier_capture_tokens.clear();
            for (const auto& [id, claim] : maps.sequence_output_claims) {
                sequence_claims.push_back(claim);
            }
            maps.sequence_output_claims.clear();
        });
        // A held sequence plays no release side after this; its claim ends here.
        for (const RunOutputClaims::Claim claim : sequence_claims) {
            player_.end_run_output(claim);
        }
        sequence_ids_.clear_all();
        toggle_pause_.reset_for_stop_all();
        runs_.with_lock([](RunRegistry::Maps& maps) { maps.pressed_triggers.clear(); });
        release_watch_.cancel_all_active_trigger_release_watches();
        // The echo stores are emptied before the modifier reset, which presses a captured
        // Ctrl or Alt again for the user: that press's announcement must survive, or its echo
        // is taken for a physical press and swallowed from the target. What the board typed
        // for the user's own keys is kept: those echoes come back whatever stops (a release's
        // echo taken for a second release of the user's would be swallowed, leaving the key
        // down at the target).
        run_keys = echo_.keyboard_macro_output_down();
        echo_.clear_macro_keyboard_output_keys();
        echo_.clear_macro_keyboard_output_ignores();
        echo_.clear_mouse_output_ignores();
        modifiers_.clear_modifier_hold_states();
    }
    for (auto& stop : signals) {
        stop->set();
    }
    // Always, also when no loop is known to run: the board may still loop a cycle from a run
    // that this program no longer tracks.
    HardwareRepeat::StopOptions options;
    options.restore_passthrough = restore_passthrough;
    options.skip_physical_release_ignores = skip_physical_release_ignores;
    // What the runs hold is let go here and now, not only by each runner's clean-up: a sequence
    // whose press side has ended holds its keys for a release side that a stop no longer plays.
    // The board is left holding only what the user holds through passthrough.
    options.release_all = true;
    options.run_keys = std::move(run_keys);
    hardware_repeat_.stop_hardware_repeat_loop(options);
    if (!reason.empty() && was_active) {
        core_.log(reason);
    }
}

// --- repeat release check ---------------------------------------------------------------------

namespace {
std::vector<MacroPtr> running_repeats_on_key(const TriggerTables& tables, RunRegistry& runs,
                                             const std::string& key)
{
    const std::set<std::string> running = runs.with_lock([](const RunRegistry::Maps& maps) {
        std::set<std::string> ids;
        for (const auto& [id, stop] : maps.repeat_running) {
            ids.insert(id);
        }
        return ids;
    });
    std::vector<MacroPtr> found;
    if (running.empty()) {
        return found;
    }
    for (const auto& [mod_key, macro] : tables.keyboard_trigger_map) {
        if (mod_key.second == key && macro->macro_type == model::MacroType::repeat &&
            running.count(macro_trigger_id(*macro)) != 0) {
            found.push_back(macro);
        }
    }
    return found;
}
} // namespace

void MacroController::schedule_repeat_release_check(const std::string& key_name)
{
    if (hooks_closed()) {
        return;
    }
    const std::string key = model::normalize_key(key_name);
    if (key.empty() || is_mouse_trigger(key)) {
        return;
    }
    if (running_repeats_on_key(*trigger_tables(), runs_, key).empty()) {
        return;
    }
    core_.timers().schedule(REPEAT_RELEASE_CHECK_DELAY_SECONDS,
                            [this, key] { finish_repeat_release_if_key_up(key); });
}

void MacroController::finish_repeat_release_if_key_up(const std::string& key_name)
{
    const std::string key = model::normalize_key(key_name);
    for (const MacroPtr& macro : running_repeats_on_key(*trigger_tables(), runs_, key)) {
        if (!repeat_trigger_still_down(*macro)) {
            handle_key_up(macro);
        }
    }
}

bool MacroController::repeat_trigger_still_down(const model::MacroModel& macro) const
{
    return macro_trigger_still_down_for_watch(macro);
}

// --- input capture ----------------------------------------------------------------------------

void MacroController::start_listener()
{
    // Once per controller: from then on set_macros keeps the hooks as they must be.
    if (listener_started_.exchange(true)) {
        return;
    }
    hooks_.arm_triggers(armed_triggers_of(*trigger_tables()));
    refresh_key_hooks();
    refresh_mouse_listener();
    input_health_.start();
}

void MacroController::refresh_simple_keyboard_input(const std::string& reason)
{
    raw_input_.clear_raw_keyboard_device_cache();
    const bool rp = rp_trigger_pipeline_enabled();
    if (rp) {
        rp_output_.ensure_rp_trigger_output_worker();
    } else {
        rp_output_.reset_rp_trigger_output("refresh_non_rp:" + reason);
    }
    core_.trace_plain("simple_arduino_input_path reason=" + reason +
                      " rp_trigger=" + std::string(rp ? "True" : "False"));
    if (listener_started_.load()) {
        refresh_key_hooks();
    }
}

void MacroController::reset_simple_keyboard_input(const std::string& reason, bool restore_hook)
{
    rp_output_.reset_rp_trigger_output(reason.empty() ? std::string("simple_input_reset") : reason);
    rp_output_.clear_rp_output_win_echo_guard();
    echo_.clear_keyboard_output_ignores();
    raw_input_.clear_raw_keyboard_audit();
    passthrough_state_.with_lock([](input::KeyboardPassthroughState::Sets& s) {
        s.keyboard_physical_repeat_suppressed_logged.clear();
    });
    core_.trace_plain("simple_arduino_input_reset reason=" +
                      (reason.empty() ? std::string("simple_input_reset") : reason));
    if (restore_hook && listener_started_.load()) {
        refresh_key_hooks();
    }
}

bool MacroController::dispatch_keyboard_trigger_event(const std::string& key, bool pressed)
{
    if (hooks_closed()) {
        return false;
    }
    if (modifiers_.handle_trigger_modifier_event(key, pressed) == TriggerModifierAnswer::suppress) {
        return true;
    }
    auto trigger_pressed = [this](const MacroPtr& macro) {
        const std::string id = macro_trigger_id(*macro);
        return runs_.with_lock(
            [&](const RunRegistry::Maps& maps) { return maps.pressed_triggers.count(id) != 0; });
    };
    if (MacroPtr combo = modifiers_.combo_macro_for_key_event(key, pressed)) {
        if (!pressed) {
            handle_key_up(combo);
        } else if (!trigger_pressed(combo)) {
            handle_key_down(combo);
        }
        return true;
    }
    MacroPtr macro = keyboard_macro_for_event(key, pressed);
    if (!macro) {
        return false;
    }
    if (!pressed) {
        handle_key_up(macro);
        return true;
    }
    // The typing repeat of a held trigger is swallowed and starts nothing.
    if (!trigger_pressed(macro)) {
        modifiers_.cut_trigger_modifier_for_macro(*macro);
        handle_key_down(macro);
    }
    return true;
}

std::vector<std::string>
MacroController::flush_pending_modifiers_for_passthrough(const std::string& key)
{
    if (hooks_closed()) {
        return {};
    }
    return modifiers_.flush_pending_modifiers_for_passthrough(key);
}

void MacroController::note_trigger_modifier_physical_event(const std::string& modifier,
                                                           bool pressed)
{
    if (hooks_closed()) {
        return;
    }
    modifiers_.note_modifier_physical_event(modifier, pressed);
}

void MacroController::stop_combo_macros_without_physical_hold()
{
    if (hooks_closed()) {
        return;
    }
    modifiers_.stop_combo_macros_without_physical_hold();
}

void MacroController::clear_trigger_modifier_physical_down()
{
    modifiers_.clear_modifier_physical_down();
}

bool MacroController::running_trigger_uses_key(const std::string& key_name)
{
    if (hooks_closed()) {
        return false;
    }
    const std::string key = model::normalize_key(key_name);
    if (key.empty() || key == "ctrl" || key == "alt" || key == "win") {
        return false;
    }
    const std::set<std::string> ids = runs_.with_lock([](const RunRegistry::Maps& maps) {
        std::set<std::string> running = maps.pressed_triggers;
        for (const auto* map :
             {&maps.repeat_running, &maps.toggle_running, &maps.sequence_running}) {
            for (const auto& [id, stop] : *map) {
                running.insert(id);
            }
        }
        return running;
    });
    if (ids.empty()) {
        return false;
    }
    const TriggerTablesPtr tables = trigger_tables();
    for (const auto& [mod_key, macro] : tables->keyboard_trigger_map) {
        if (mod_key.second == key && ids.count(macro_trigger_id(*macro)) != 0) {
            return true;
        }
    }
    return false;
}

std::vector<MacroPtr> MacroController::pressed_combo_macros(const std::string& modifier) const
{
    const std::set<std::string> pressed =
        runs_.with_lock([](const RunRegistry::Maps& maps) { return maps.pressed_triggers; });
    std::vector<MacroPtr> found;
    if (pressed.empty()) {
        return found;
    }
    const TriggerTablesPtr tables = trigger_tables();
    for (const auto& [mod_key, macro] : tables->keyboard_trigger_map) {
        if (mod_key.first.empty() || (!modifier.empty() && mod_key.first != modifier)) {
            continue;
        }
        if (pressed.count(macro_trigger_id(*macro)) != 0) {
            found.push_back(macro);
        }
    }
    return found;
}

bool MacroController::trigger_modifier_held()
{
    return !hooks_closed() && (modifiers_.trigger_modifier_down_for_event("ctrl") ||
                               modifiers_.trigger_modifier_down_for_event("alt"));
}

bool MacroController::mouse_trigger_mapped(const std::string& trigger)
{
    return !hooks_closed() && trigger_tables()->mouse_trigger_map.count(trigger) != 0;
}

bool MacroController::mouse_triggers_configured()
{
    return !hooks_closed() && !trigger_tables()->mouse_trigger_map.empty();
}

void MacroController::dispatch_mouse_trigger(const std::string& trigger,
                                             std::optional<bool> pressed)
{
    if (hooks_closed()) {
        return;
    }
    const TriggerTablesPtr tables = trigger_tables();
    const auto it = tables->mouse_trigger_map.find(trigger);
    if (it == tables->mouse_trigger_map.end()) {
        return;
    }
    if (!pressed || *pressed) {
        handle_key_down(it->second);
    }
    // A wheel notch has no release of its own: its press is followed by its release at once.
    if (!pressed || !*pressed) {
        handle_key_up(it->second);
    }
}

} // namespace qs::engine
