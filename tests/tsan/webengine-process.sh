#!/bin/sh
# Qt WebEngine's helper process (Chromium's zygote, renderers and GPU process)
# for the tests of a ThreadSanitizer tree. It is not built for the sanitizer:
# the preloaded runtime broke its forking zygote, so no page ever loaded. The
# test's own process stays preloaded and checked.
unset LD_PRELOAD TSAN_OPTIONS
real="$PELTO_WEBENGINE_PROCESS"
unset PELTO_WEBENGINE_PROCESS
exec "$real" "$@"
