#!/usr/bin/env bash
# Installs every Debian 12 package that building, running and testing Pelto needs.
# Idempotent: packages already present are skipped; apt-get update runs once, only
# when something is missing.
set -euo pipefail

packages=(
  # toolchain
  build-essential     # C/C++ compiler and make
  cmake               # the build
  ninja-build         # fast parallel builds on small CI machines
  ccache              # rebuilds reuse earlier compiler output
  lld                 # the linker: links the test programs several times faster than GNU ld
  pkg-config          # finds the C libraries below
  # Qt 5.15
  qtbase5-dev         # Core, Gui, Widgets, Network, Sql, Xml, DBus, Test
  qttools5-dev        # Qt5LinguistTools CMake package (translations)
  qttools5-dev-tools  # lrelease/lupdate
  qtmultimedia5-dev   # camera, audio input and output
  libqt5multimedia5-plugins  # Qt Multimedia's PulseAudio and ALSA back ends: without them no microphone or speaker
  pulseaudio          # the voice tests' own sound server (null sink, sine source)
  qtwebengine5-dev    # the document viewer's web page (pdf.js)
  libx11-dev libglx-dev  # the display's GL driver, loaded ahead of the first window
  # cryptography and storage
  libsodium-dev       # the core library's cryptography
  nlohmann-json3-dev  # the core library's request and reply texts (JSON)
  libsqlcipher-dev    # encrypted SQLite engine behind our Qt SQL driver
  sqlcipher           # command-line tool the database tests open files with
  # text, numbers and documents
  libphonenumber-dev  # phone number parsing and formatting
  libprotobuf-dev     # libphonenumber's metadata runtime
  libicu-dev          # libphonenumber's regular-expression adapter
  libbson-dev         # JSON <-> BSON helpers
  # media
  libavformat-dev libavcodec-dev libavutil-dev libswscale-dev libswresample-dev libavfilter-dev
  ffmpeg              # the media tests' fixtures and the decode benchmark's reference (never shipped)
  libjs-pdf           # pdf.js: the PDF viewer page, built into the program's resources
  # loopback messaging server
  libboost-dev        # Boost.Asio/Beast: the server's event-driven HTTPS
  libcpp-httplib-dev  # HTTP(S) client of the server tests and benchmark
  libssl-dev          # TLS for the server
  libsqlite3-dev      # the server's own store
  openssl             # makes the local CA and server certificate
  faketime            # a client's clock set off the server's, in the certificate dates test
  # resources
  fonts-open-sans     # the three application fonts, embedded at build time
  # desktop integration
  desktop-file-utils  # desktop-file-validate checks the program's .desktop file in the tests
  dbus                # dbus-daemon: the tests' private session and system buses
  libnss3-tools       # certutil: the contact-import test trusts its stand-in provider's CA for Qt WebEngine
  stress-ng           # the busy loops beside the suite in test-under-load.sh
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
