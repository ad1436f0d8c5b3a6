#!/usr/bin/env bash
# Installs what is missing, builds the libraries and the threaded tests with
# ThreadSanitizer in ./build-tsan, and runs those tests. Fails on a failed
# test and on any report on our code, also one written by a child process.
#
# Qt is not built for the sanitizer, so two things stand in for it:
# - tests/tsan/ (preloaded into every test by the build) wraps the lock entry
#   points Qt keeps in its library (QMutex, the slow paths of QBasicMutex,
#   QSemaphore, QWaitCondition, QReadWriteLock, QThread::wait), the posts of
#   its event queues and their delivery (queued and blocking signals, calls,
#   postEvent, deleteLater, single-shot functors, QtConcurrent tasks) and the
#   members of QString and QByteArray that change them inside Qt, and tells
#   the sanitizer the order each imposes and the writes it makes; without it
#   every access a lock guards or a hand-off orders would be reported as a
#   race, and two threads assigning one string would not be; it also orders
#   libpulse's lazily made mutexes, and Qt WebEngine's helper process starts
#   without it;
# - tests/tsan.supp leaves out reports whose stack lies inside Qt.
#
# PELTO_TSAN_BUILD overrides the build directory, PELTO_JOBS the number of
# parallel compile and test jobs (default: all cores).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${PELTO_TSAN_BUILD:-$root/build-tsan}"
jobs="${PELTO_JOBS:-$(nproc)}"

# Suites that run several of our threads on shared objects: the threaded
# stress suites, every suite that runs the services, the console, a delivery
# or a session close, and the annotations' own check. A suite that is not in
# this checkout is skipped.
suites=(
  tst_qtedges
  tst_pulseedges
  tst_messagecontentthreads
  tst_messageidthreads
  tst_inboxthreads
  tst_convoexpiry
  tst_peltoconvo
  tst_peltoappclock
  tst_shredder
  tst_storedobjects
  tst_messagecontext
  tst_sessioncontext
  tst_sessionlinks
  tst_sessionclose
  tst_privacymanagers
  tst_statesyncman
  tst_keypairs
  tst_peltoapp
  tst_peltouserrows
  tst_userthreads
  tst_accountservices
  tst_convofindservice
  tst_keyupdate
  tst_killafterack
  tst_receivethreads
  tst_locallists
  tst_loginservice
  tst_passwordservice
  tst_privacyservices
  tst_registrationservice
  tst_sendreceive
  tst_servicerequest
  tst_serviceshutdown
  tst_syncstate
  tst_commandline
  tst_convofindconsole
  tst_scriptcommands
  tst_scriptdriver
  tst_scriptdynamic
  tst_scriptinterpreter
  tst_scriptsession
  tst_scriptvariables
  tst_servicecommands
  tst_serverload
  tst_friendfindersource
  # Requests signed in the server's time and corrected once, certificates
  # refused for their dates, a second device's own messages on a clock off.
  tst_serverclock
  tst_certificatedates
  tst_machineclockoff
  tst_seconddevice
  # The whole window against the loopback server: logins, sessions and their
  # closes, deliveries, the settings and friends pages' requests.
  tst_sessionscreen
  tst_sessionimport
  tst_sessionmedia
  tst_sessionmessages
  tst_settingsjourneys
  tst_ownuserfriends
  tst_messageorder
  tst_serverrefusals
  tst_friendsjourney
  tst_accountjourney
  tst_login
  tst_reset
  tst_screenfit
  tst_mainwindow
  tst_proxythrough
  # Voice clips recorded and played through a sound server of its own; the
  # preload orders libpulse's lazily made mutexes (tests/tsan/PulseEdges.cpp).
  tst_voiceexchange
  # Qt WebEngine pages, the PDF viewer and the sign-in dialogs; Qt
  # WebEngine's helper process runs unsanitized (tests/tsan/webengine-process.sh).
  tst_sessionattachments
  tst_googleimport
  tst_providerimport
  # Notices of new messages. libdbus, not built for the sanitizer, reports
  # lock-order inversions between its own locks on Qt D-Bus's thread; built
  # for the sanitizer the suite runs without a bus and takes the notices from
  # the tray icon's fallback (its other builds use a bus of their own).
  tst_messagenotice
)

bash "$root/scripts/install-deps.sh"
# GCC's ThreadSanitizer runtime.
if ! dpkg-query -W -f='${Status}' libtsan2 2>/dev/null | grep -q 'install ok installed'; then
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends libtsan2
fi

# The benchmarks are not tests: their figures mean nothing sanitized.
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPELTO_TSAN=ON \
  -DPELTO_BUILD_BENCH=OFF >/dev/null

known="$(ninja -C "$build" -t targets all)"
targets=()
for t in "${suites[@]}"; do
  if grep -q "^$t:" <<<"$known"; then
    targets+=("$t")
  else
    echo "$t is not in this checkout: skipped" >&2
  fi
done
cmake --build "$build" -j "$jobs" --target pelto_tsan_qtlocks "${targets[@]}"

reports="$build/sanitizer-reports"
rm -rf "$reports"
mkdir -p "$reports"
export QT_QPA_PLATFORM=offscreen
# Qt's own event dispatcher rather than GLib's: GLib, not built for the
# sanitizer either, wakes its loops through locks of its own.
export QT_NO_GLIB=1
# Every report also goes to a file named after its process; the run fails
# when one exists. The suppressions come from each test's own environment
# (tests/tsan.supp, added by pelto_add_test).
# A crash is reported by Qt Test's own handler: the sanitizer's would also
# catch a child shell that a test makes kill itself (dash inherits the
# preload), and exit with its own code instead of dying by the signal.
export TSAN_OPTIONS="log_path=$reports/tsan:log_exe_name=1:second_deadlock_stack=1:history_size=4:handle_segv=0"
# Neither the desktop's message bus nor its sound server: libdbus and libpulse
# are not built for the sanitizer and their own threads would be reported.
# Each test has a runtime folder of its own, so nothing is found there; the
# voice exchange starts a sound server of its own.
# The window suites' fixture gives the window a silent sound port, so no
# sound it plays starts libpulse's own thread either.
export DBUS_SESSION_BUS_ADDRESS=disabled: DBUS_SYSTEM_BUS_ADDRESS=disabled:
unset PULSE_SERVER

# This kernel randomises mappings more widely than the sanitizer's memory
# layout allows ("unexpected memory mapping"); the tests run without it.
run=()
if command -v setarch >/dev/null; then
  run=(setarch "$(uname -m)" -R)
fi

status=0
regex="^($(IFS='|'; echo "${targets[*]}"))\$"
"${run[@]}" ctest --test-dir "$build" --output-on-failure -j "$jobs" -R "$regex" || status=$?

bash "$root/scripts/sanitizer-reports.sh" "$reports" "WARNING: ThreadSanitizer|ERROR: ThreadSanitizer" \
  "ThreadSanitizer reports:" || status=1
exit "$status"
