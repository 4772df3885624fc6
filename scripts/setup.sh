#!/usr/bin/env bash
# Installs what building, running and testing Quelnor needs on Debian 12,
# skipping whatever is already there, then the web dependencies.
set -euo pipefail
cd "$(dirname "$0")/.."

PACKAGES=(
  build-essential cmake ninja-build pkg-config ccache
  libgtk-3-dev libwebkit2gtk-4.1-dev libbrotli-dev libx11-dev
  libcurl4-openssl-dev libssl-dev nlohmann-json3-dev libtomlplusplus-dev libasio-dev
  libqpdf-dev libpng-dev libsodium-dev libpoppler-cpp-dev libsecret-1-dev libicu-dev
  libgtest-dev libgmock-dev clang-format
  xvfb xauth webkit2gtk-driver dbus-daemon xdotool xclip openbox x11-utils x11-xserver-utils shared-mime-info
  pandoc imagemagick poppler-utils fonts-dejavu-core cmark-gfm ripgrep
  nodejs npm curl ca-certificates
)

missing=()
for p in "${PACKAGES[@]}"; do
  # nodejs/npm may come from elsewhere (nvm, NodeSource): a working command is enough.
  case "$p" in
    nodejs) command -v node >/dev/null 2>&1 && continue ;;
    npm) command -v npm >/dev/null 2>&1 && continue ;;
  esac
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if ((${#missing[@]})); then
  echo "[setup] installing: ${missing[*]}"
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

node_major=$(node -p 'process.versions.node.split(".")[0]')
if [ "$node_major" -lt 20 ]; then
  echo "[setup] Node.js 20 or newer is needed (found $(node --version))" >&2
  exit 1
fi
npm_major=$(npm --version | cut -d. -f1)
if [ "$npm_major" -lt 11 ]; then
  echo "[setup] upgrading npm to 11 (found $(npm --version))"
  npm install -g npm@11 --no-audit --no-fund >/dev/null
fi

# npm ci only when the lock file changed since the last install.
install_npm() {
  local dir=$1
  local stamp="$dir/node_modules/.quelnor-lock.sha"
  local want
  want=$(sha256sum "$dir/package-lock.json" | cut -d' ' -f1)
  if [ ! -f "$stamp" ] || [ "$(cat "$stamp")" != "$want" ]; then
    echo "[setup] npm ci in $dir"
    (cd "$dir" && npm ci --no-audit --no-fund --loglevel=error)
    echo "$want" > "$stamp"
  fi
}
install_npm web
install_npm e2e
