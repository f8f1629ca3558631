#!/bin/sh
# Runs a test that opens windows or OpenGL contexts: on the X display when
# there is one, otherwise on a virtual one (Xvfb). Qt's offscreen platform
# has no OpenGL widgets, so the tests always use X.
export QT_QPA_PLATFORM=xcb
if [ -n "$DISPLAY" ]; then
  exec "$@"
fi
exec xvfb-run -a -s "-screen 0 1280x1024x24" "$@"
