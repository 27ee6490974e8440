#!/bin/sh
# Runs a command in a private mount namespace where Wine's Tahoma is gone, as on a machine without
# fonts-wine; with --no-condensed, DejaVu's condensed faces too, as without fonts-dejavu-extra.
# Fontconfig's caches are hidden as well, so that it sees the folders as they now are.
set -eu
if [ "${1:-}" = --no-condensed ]; then
    condensed=hide
    shift
else
    condensed=keep
fi
[ "${DORVEX_IN_NAMESPACE:-}" ] || exec env DORVEX_IN_NAMESPACE=1 \
    unshare --mount --map-root-user "$0" $([ $condensed = hide ] && echo --no-condensed) "$@"

mount --make-rprivate /
mount -t tmpfs none /usr/share/wine/fonts
# One memory-backed folder, gone with the namespace, holds the system's font cache, the user's
# cache and the fonts kept.
mount -t tmpfs none /var/cache/fontconfig
export XDG_CACHE_HOME=/var/cache/fontconfig/user
mkdir "$XDG_CACHE_HOME"
if [ $condensed = hide ]; then
    dejavu=/usr/share/fonts/truetype/dejavu
    kept=/var/cache/fontconfig/kept
    mkdir "$kept"
    find "$dejavu" -maxdepth 1 -name '*.ttf' ! -name '*Condensed*' -exec cp {} "$kept" \;
    mount --bind "$kept" "$dejavu"
fi
exec "$@"
