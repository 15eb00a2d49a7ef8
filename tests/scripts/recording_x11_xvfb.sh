#!/usr/bin/env bash
# The recording check of recording_xvfb.sh with the program on its X11 desktop: the keys xdotool
# types reach the recording through the X server's global input (XInput 2 raw events), not
# through the program's own window.
exec env RECORDING_DESKTOP=x11 bash "$(dirname "$0")/recording_xvfb.sh" "$@"
