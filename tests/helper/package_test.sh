#!/usr/bin/env bash
# The Debian package of this build: made with CPack, its contents listed with dpkg-deb, checked by
# lintian (no errors), extracted into a throwaway root, and run from there: the manifests name the
# installed host, the host answers hello with the package's version, and the helper's --durum reports
# the host inside the installed application folder.
#   package_test.sh BUILD_DIR VERSION
set -euo pipefail
build=$1
version=$2
app="opt/velmora/Velmora Browser Helper.app"
host="/$app/Contents/Helpers/TesmerHost/TesmerSignerHost"
manifest=com.trannick.tesmer_signer.json

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() {
  echo "package test: $*" >&2
  exit 1
}

# What the package holds is built already by the suite; this only makes sure and packages it.
cmake --build "$build" --target velmora_browser_helper TesmerSignerHost velmora_package_files \
  velmora_package_changelog >/dev/null
cpack --config "$build/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1 || {
  cat "$work/cpack.log"
  fail "cpack failed"
}
deb=$(ls "$work"/out/*.deb)

echo "== dpkg-deb --contents"
dpkg-deb --contents "$deb" | tee "$work/contents"
for path in "$app/Contents/MacOS/Velmora Browser Helper" "${host#/}" "$app/Contents/Info.plist" \
  "$app/Contents/Resources/en.lproj/Helper.strings" "$app/Contents/Resources/tr.lproj/Helper.strings" \
  "$app/Contents/Resources/update-signing-key.pem" \
  "etc/chromium/native-messaging-hosts/$manifest" "etc/opt/chrome/native-messaging-hosts/$manifest" \
  "etc/opt/edge/native-messaging-hosts/$manifest" "usr/lib/mozilla/native-messaging-hosts/$manifest" \
  usr/share/applications/velmora-browser-helper.desktop \
  usr/share/icons/hicolor/scalable/apps/velmora-browser-helper.svg; do
  grep -qF -- " ./$path" "$work/contents" || fail "the package lacks /$path"
done
[ "$(dpkg-deb --field "$deb" Version)" = "$version" ] || fail "the package's version is not $version"

echo "== lintian"
lintian --fail-on error "$deb" || fail "lintian reports errors"

echo "== installed into a throwaway root"
root="$work/root"
dpkg-deb -x "$deb" "$root"
for folder in etc/chromium/native-messaging-hosts etc/opt/chrome/native-messaging-hosts \
  etc/opt/edge/native-messaging-hosts usr/lib/mozilla/native-messaging-hosts; do
  python3 - "$root/$folder/$manifest" "$host" "$folder" <<'PY' || fail "the manifest in /$folder is wrong"
import json, sys
manifest = json.load(open(sys.argv[1]))
firefox = "mozilla" in sys.argv[3]
allowed = manifest["allowed_extensions" if firefox else "allowed_origins"]
assert manifest["name"] == "com.trannick.tesmer_signer" and manifest["type"] == "stdio", manifest
assert manifest["path"] == sys.argv[2], manifest["path"]
assert allowed and all(("@" in a) if firefox else a.startswith("chrome-extension://") for a in allowed), allowed
PY
done
[ -x "$root$host" ] || fail "the manifests' host is not an installed program"
grep -qxF "Exec=\"/$app/Contents/MacOS/Velmora Browser Helper\"" "$root/usr/share/applications/velmora-browser-helper.desktop" ||
  fail "the desktop entry does not start the installed helper"

# The installed programs run with a home of their own, never the user's.
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/config" XDG_STATE_HOME="$work/home/state" \
  XDG_DATA_HOME="$work/home/data" XDG_CACHE_HOME="$work/home/cache" TMPDIR="$work/home/tmp"
mkdir -p "$TMPDIR"
VELMORA_HELPER_PORT=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
export VELMORA_HELPER_PORT VELMORA_UPDATE_FEED=http://127.0.0.1:9/version.json TESMER_TSA_URLS=http://127.0.0.1:9/tsa

python3 - "$root$host" "$version" <<'PY' || fail "the installed host does not answer hello"
import json, struct, subprocess, sys
request = json.dumps({"cmd": "hello"}).encode()
answer = subprocess.run([sys.argv[1]], input=struct.pack("<I", len(request)) + request,
                        capture_output=True, timeout=30).stdout
reply = json.loads(answer[4:4 + struct.unpack("<I", answer[:4])[0]])
assert reply.get("ok") is True and reply.get("version") == sys.argv[2], reply
PY

"$root/$app/Contents/MacOS/Velmora Browser Helper" --durum >"$work/durum.json" || fail "--durum failed"
cat "$work/durum.json"
python3 - "$work/durum.json" "$root$host" "$version" <<'PY' || fail "--durum does not describe the installed helper"
import json, sys
status = json.load(open(sys.argv[1]))
assert status["host"] == sys.argv[2] and status["version"] == sys.argv[3] and status["service"] == "stopped", status
PY
echo "package test: passed"
