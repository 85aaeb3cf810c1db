#!/usr/bin/env bash
# Installs the Debian packages the project needs. Idempotent: when every
# package is present it only checks and returns.
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build pkg-config
  libgtest-dev libgmock-dev libbenchmark-dev
  libcairo2-dev libpango1.0-dev libfontconfig-dev libxml2-dev libsqlite3-dev sqlite3
  libopencc-dev opencc libzip-dev libssl-dev
  fonts-arphic-uming fonts-dejavu-core
  libcups2-dev poppler-utils
  chromium
  libcurl4-openssl-dev libcpp-httplib-dev curl
  tzdata libc-bin python3
  libx11-dev xvfb xdotool openbox uim-xim uim-pinyin locales
  libpq-dev postgresql libsodium-dev
  clang libclang-rt-14-dev clang-format clang-tidy
  systemd
)

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "setup: installing ${missing[*]}"
if [ "$(id -u)" -ne 0 ]; then
  echo "setup: these packages are missing and installing them needs root: ${missing[*]}" >&2
  exit 1
fi
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq --no-install-recommends "${missing[@]}"
