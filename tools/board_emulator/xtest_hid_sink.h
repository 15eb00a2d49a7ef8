#pragma once

#include "board_emulator/board_emulator.h"

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

struct _XDisplay; // Xlib's Display, kept out of this header so users need no X11 includes

namespace qs::emu {

// Puts what the board types, clicks and moves into an X server through the XTEST extension, so
// that programs on that server (Wine among them) receive it as hardware input, the way a real
// board's HID reports reach Windows. Keys are pressed as the physical US keys of
// board_key_keysym; the pointer only ever moves relatively, as the board's mouse does.
//
// A real board is a second USB keyboard: a key it presses while the user holds the same key is a
// press of its own. XTEST alone would merge both into the core keyboard, so the sink adds an X
// master device pair of its own ("Quillstream board pointer" / "Quillstream board keyboard") and
// types through that keyboard from a second connection, whose client pointer is that master; the
// keyboard's focus follows the core keyboard's focus, so keys land where the user's keys land.
// Buttons, wheel and motion stay on the core pointer, which the PC reads back as the cursor.
//
// The sink owns both connections and every call on them is serialised by the sink's mutex, so
// the process needs no XInitThreads.
class XTestHidSink final : public HidSink {
public:
    // Empty display_name: $DISPLAY. On failure: nullptr and the reason in `error`.
    static std::unique_ptr<XTestHidSink> open(const std::string& display_name, std::string& error);
    // Releases every key and button this sink still holds down, removes its master device and
    // closes both connections.
    ~XTestHidSink() override;
    XTestHidSink(const XTestHidSink&) = delete;
    XTestHidSink& operator=(const XTestHidSink&) = delete;

    void key(const std::string& key_name, bool down) override;
    void button(char button, bool down) override;
    void wheel(int steps) override;
    void move(int dx, int dy) override;

    // Key names (and unknown buttons, as "button X") that had no key on this server and were not
    // sent, each once, in the order first met.
    std::vector<std::string> unmapped() const;

private:
    XTestHidSink(_XDisplay* display, _XDisplay* key_display, int pointer_id, int keyboard_id);
    void remember_unmapped(const std::string& name);
    void follow_core_focus();
    void send_key(unsigned keycode, bool down);
    void send_button(unsigned button, bool down);

    mutable std::mutex mutex_;
    _XDisplay* display_;     // core pointer: buttons, wheel, motion, keymap and focus queries
    _XDisplay* key_display_; // client pointer is our master: its XTEST keys come from our keyboard
    int pointer_id_;
    int keyboard_id_;
    // The focus last given to our keyboard; empty until the first key, or after a failed attempt.
    std::optional<unsigned long> focus_sent_;
    // Several names can share one key ("a" and "A"): the key goes down with the first name that
    // holds it and up with the last, as one HID usage in a report would.
    std::map<std::string, unsigned> held_names_; // name -> keycode it pressed
    std::map<unsigned, int> keycode_holders_;
    std::set<unsigned> held_buttons_;
    std::vector<std::string> unmapped_;
};

} // namespace qs::emu
