# Sourced by the Wine helpers: the Wine binaries and the build tree's own
# prefix. A caller's WINEPREFIX is never used, so a developer's own prefix
# cannot be touched by a test run.
: "${NV_BUILD_DIR:?NV_BUILD_DIR must name the build tree}"
WINE_LIBDIR=/usr/lib/wine
WINE64="$WINE_LIBDIR/wine64"
WINESERVER="$WINE_LIBDIR/wineserver"
[ -x "$WINESERVER" ] || WINESERVER="$WINE_LIBDIR/wineserver64"
export WINEPREFIX="$NV_BUILD_DIR/wineprefix"
export WINEDEBUG=-all
# No Mono or Gecko installer prompts while the prefix is created.
export WINEDLLOVERRIDES="mscoree,mshtml="
export WINEARCH=win64
unset DISPLAY
