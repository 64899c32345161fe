# Sourced by the Wine runners once WINEPREFIX is set: prepare_prefix LOADER
# makes a fresh prefix before the first program runs in it.
#
# CTest starts the Windows tests in parallel. Two Wine processes that both
# make a fresh prefix race over the Wine server's directory ("chdir to
# /tmp/wine-.../server-...: No such file or directory"), so the first one
# makes it alone, under a lock, and later ones find it made.
prepare_prefix() {
  [ -f "$WINEPREFIX/.vadrel-prefix-made" ] && return 0
  (
    flock 9
    if [ ! -f "$WINEPREFIX/.vadrel-prefix-made" ]; then
      "$@" wineboot --init >/dev/null 2>&1 && touch "$WINEPREFIX/.vadrel-prefix-made"
    fi
  ) 9>"$WINEPREFIX.lock"
}
