#!/usr/bin/env bash
# Fetches the PHP corpora of bench/php.md once: Debian packages downloaded with apt-get and
# unpacked with dpkg-deb (nothing installed) into bench/corpora/php/<name>/usr/share/php.
#   laravel  php-laravel-framework and the php-illuminate-* packages it depends on
#   symfony  the php-symfony-* packages the php-symfony metapackage depends on
# Prints the two project roots, one a line.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
CORPORA="$here/bench/corpora/php"
mkdir -p "$CORPORA/debs"
for tool in dpkg-deb apt-get apt-cache; do
  command -v "$tool" >/dev/null || { echo "missing: $tool" >&2; exit 1; }
done

# unpack NAME PACKAGE... : downloads the packages once and unpacks them into one tree.
unpack() {
  local name="$1"; shift
  local dest="$CORPORA/$name"
  [ -d "$dest/usr/share/php" ] && return 0
  (cd "$CORPORA/debs" && chmod 777 . && apt-get download "$@" >/dev/null)
  mkdir -p "$dest"
  for p in "$@"; do dpkg-deb -x "$CORPORA"/debs/"${p}"_*.deb "$dest"; done
}

laravelPkgs=(php-laravel-framework $(apt-cache depends php-laravel-framework | grep -o 'php-illuminate-[a-z0-9-]*' | sort -u))
symfonyPkgs=($(apt-cache depends php-symfony | grep -o 'php-symfony-[a-z0-9-]*' | sort -u))
unpack laravel "${laravelPkgs[@]}" >&2
unpack symfony "${symfonyPkgs[@]}" >&2
echo "$CORPORA/laravel/usr/share/php"
echo "$CORPORA/symfony/usr/share/php"
