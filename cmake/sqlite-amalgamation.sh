#!/usr/bin/env bash
# Makes the SQLite amalgamation (sqlite3.c, sqlite3.h, sqlite3ext.h) that the Windows build
# compiles into the program, from Debian's sqlite3 source package of exactly the version of the
# machine's libsqlite3-dev, so that both builds run the same SQLite with Debian's patches. Prints
# the folder that holds the three files on its standard output and nothing else there.
#
# The result is kept in ${XDG_CACHE_HOME:-$HOME/.cache}/bramlet/sqlite-<Debian version>/ (or in
# $BRAMLET_CACHE/sqlite-<Debian version>/), outside every build tree and every clone: once it is
# there, a second run fetches and makes nothing. It is moved into place whole, so a run that dies
# half-way or two runs at once never leave a partial folder behind.
#
# How it is made:
#   1. A private apt configuration in a scratch folder: a source list that repeats the machine's
#      own Debian entries (the same mirror, suites, components and keys) as deb-src entries, with
#      lists and caches of its own. The machine's sources, lists and caches are not touched.
#   2. apt-get update and apt-get source --download-only sqlite3=<version> through it; apt checks
#      the files against the signed index. dpkg-source unpacks them and applies Debian's patches.
#   3. ./configure and make sqlite3.c (needs a C compiler, make and tclsh: the packages gcc, make
#      and tcl, which scripts/setup installs).
set -euo pipefail

say() { echo "sqlite-amalgamation: $*" >&2; }

version=$(dpkg-query -W -f='${Version}' libsqlite3-dev 2>/dev/null) || version=""
if [ -z "$version" ]; then
    say "libsqlite3-dev is not installed (scripts/setup installs it); its version says which SQLite to make"
    exit 1
fi

if [ -n "${BRAMLET_CACHE:-}" ]; then
    cache_root=$BRAMLET_CACHE
elif [ -n "${XDG_CACHE_HOME:-}" ]; then
    cache_root=$XDG_CACHE_HOME/bramlet
elif [ -n "${HOME:-}" ]; then
    cache_root=$HOME/.cache/bramlet
else
    cache_root=$(cd "$(dirname "$0")/.." && pwd)/.cache
fi
target=$cache_root/sqlite-${version//:/_}

complete() { [ -s "$1/sqlite3.c" ] && [ -s "$1/sqlite3.h" ] && [ -s "$1/sqlite3ext.h" ]; }
if complete "$target"; then
    echo "$target"
    exit 0
fi

mkdir -p "$cache_root"
work=$(mktemp -d "$cache_root/.make-sqlite.XXXXXX")
trap 'rm -rf "$work"' EXIT
say "making the amalgamation of sqlite3 $version in $work"

# 1. The private apt configuration: every enabled Debian entry of the machine, as deb-src.
apt_dir=$work/apt
mkdir -p "$apt_dir/sources.list.d" "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial"
for list in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [ -f "$list" ] || continue
    # One-line form: "deb [options] URI suite component...".
    awk '$1 == "deb" && /debian/ && / main( |$)/ { $1 = "deb-src"; print }' "$list"
done >"$apt_dir/sources.list"
for sources in /etc/apt/sources.list.d/*.sources; do
    [ -f "$sources" ] || continue
    # deb822 form: stanzas split by blank lines; a field may go on over lines that begin with a
    # blank (an inline key). A stanza is kept whole, with its Types line made deb-src.
    awk 'BEGIN { RS = ""; ORS = "\n\n" }
         {
             types = ""; uris = ""; components = ""; enabled = "yes"
             n = split($0, lines, "\n")
             for (i = 1; i <= n; i++) {
                 if (lines[i] ~ /^Types:/) types = lines[i]
                 else if (lines[i] ~ /^URIs:/) uris = lines[i]
                 else if (lines[i] ~ /^Components:/) components = lines[i]
                 else if (lines[i] ~ /^Enabled:/) enabled = tolower(lines[i])
             }
             if (types !~ /[ \t]deb([ \t]|$)/ || uris !~ /debian/ || components !~ /[ \t]main([ \t]|$)/ ||
                 enabled ~ /no/)
                 next
             out = ""
             for (i = 1; i <= n; i++) {
                 if (lines[i] ~ /^#/) continue
                 out = out (lines[i] ~ /^Types:/ ? "Types: deb-src" : lines[i]) "\n"
             }
             printf "%s\n", out
         }' "$sources"
done >"$apt_dir/sources.list.d/debian.sources"
if ! grep -qs . "$apt_dir/sources.list" "$apt_dir/sources.list.d/debian.sources"; then
    say "no Debian entry with the main component among the machine's apt sources"
    exit 1
fi

apt_options=(
    -o Dir::Etc::SourceList="$apt_dir/sources.list"
    -o Dir::Etc::SourceParts="$apt_dir/sources.list.d"
    -o Dir::State::Lists="$apt_dir/lists"
    -o Dir::Cache="$apt_dir/cache"
    -o Dir::Cache::Archives="$apt_dir/cache/archives"
    -o Debug::NoLocking=true
)
# As root apt downloads as the user _apt, who cannot write into the scratch folder.
[ "$(id -u)" -ne 0 ] || apt_options+=(-o APT::Sandbox::User=root)

# 2. Fetch and unpack the source package.
apt-get "${apt_options[@]}" -q update >&2
(cd "$work" && apt-get "${apt_options[@]}" -q source --download-only "sqlite3=$version" >&2)
dsc=$(ls "$work"/sqlite3_*.dsc)
dpkg-source --no-check -x "$dsc" "$work/src" >&2

# 3. Make the amalgamation. Debian patches configure.ac only (line macros), so the Makefile's
# substitution for it is given on the command line instead of regenerating configure. The tools
# that make it are built with this machine's own compiler, also when a cross build (whose CMake
# exports CC) runs this script.
unset CC CXX CPP CFLAGS CPPFLAGS CXXFLAGS LDFLAGS AR RC
mkdir "$work/build"
(cd "$work/build" && ../src/configure --disable-tcl --disable-readline >configure.log 2>&1) || {
    cat "$work/build/configure.log" >&2
    exit 1
}
make -C "$work/build" sqlite3.c AMALGAMATION_LINE_MACROS=--linemacros=0 >"$work/build/make.log" 2>&1 || {
    tail -n 40 "$work/build/make.log" >&2
    exit 1
}

mkdir "$work/out"
cp "$work/build/sqlite3.c" "$work/build/sqlite3.h" "$work/build/sqlite3ext.h" "$work/out/"
echo "$version" >"$work/out/DEBIAN_VERSION"
complete "$work/out"
# Moved into place in one step; when another run got there first, its result is kept.
if ! mv -T "$work/out" "$target" 2>/dev/null && ! complete "$target"; then
    say "could not move the result to $target"
    exit 1
fi
say "kept in $target"
echo "$target"
