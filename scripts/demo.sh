#!/usr/bin/env bash
# The launcher's main job on this machine, in one command: installs the dependencies, builds Dravik with a
# root key of its own made here (never one from the repository), publishes three versions of a stand-in game
# with dravik-publish (a key list signed by that root, every configuration signed by the key it names, every
# archive's size and SHA-256 in it, a freshness document), serves them and
# a news feed with nginx on 127.0.0.1:8741 (the build's default server), and runs Dravik.exe in a game
# folder of the oldest version: it verifies each configuration and archive, updates to the newest version
# and starts the game. On the player's display when there is one, otherwise under Xvfb with a screenshot.
#
# Environment: DRAVIK_DEMO_BUILD_DIR (default build-demo), DRAVIK_DEMO_TIMEOUT (seconds the launcher may
# run without a display, default 300).
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$(pwd)

say() { printf '\n== %s\n' "$*"; }

say "Installing the dependencies"
scripts/install-deps.sh

build=${DRAVIK_DEMO_BUILD_DIR:-build-demo}
timeout_seconds=${DRAVIK_DEMO_TIMEOUT:-300}
port=8741

# The demo build makes its own root key (keys/root.pem in the build folder, never one from the repository)
# and trusts only it. The root signs the key list offline; a second key, encrypted, signs what is
# published.
say "Building the launcher and dravik-publish in $build"
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DDRAVIK_BUILD_TESTS=OFF -DDRAVIK_BUILD_BENCH=OFF \
    -DDRAVIK_TEST_KEYS=ON >/dev/null
cmake --build "$build" -j "$(nproc)"
publish="$repo/$build/bin/dravik-publish"
launcher="$repo/$build/bin/Dravik.exe"

# Nothing else may answer on the demo's port: the launcher would talk to it instead.
if curl -s -o /dev/null --max-time 2 "http://127.0.0.1:$port/"; then
    echo "demo: something already answers on 127.0.0.1:$port; stop it and run the demo again" >&2
    exit 1
fi

demo=$(mktemp -d "${TMPDIR:-/tmp}/dravik-demo.XXXXXX")
chmod 755 "$demo"
say "Making three versions of the stand-in game in $demo/versions"

games_file() {
    cat <<EOF
<?xml version="1.0"?>
<GamesConfigurations version="1">
  <kelto>
    <version>$1</version>
    <path>.</path>
  </kelto>
</GamesConfigurations>
EOF
}

# The stand-in for the game: says which version runs, on its output and in a file of the game folder.
game_program() {
    cat <<EOF
#!/bin/sh
echo "Kelto $1 is running (the demo's stand-in for the game)"
echo "Kelto $1 started \$(date '+%Y-%m-%d %H:%M:%S')" > kelto-started.txt
EOF
}

make_version() {
    local version=$1 folder="$demo/versions/$1"
    mkdir -p "$folder/data"
    games_file "$version" > "$folder/games.xml"
    game_program "$version" > "$folder/Kelto.exe"
    chmod 755 "$folder/Kelto.exe"
    printf 'Kelto %s\nDemo game data for the Dravik launcher.\n' "$version" > "$folder/readme.txt"
}

make_version 1.0
head -c 1048576 /dev/urandom > "$demo/versions/1.0/data/world.dat"
echo "old settings" > "$demo/versions/1.0/data/settings.ini"

# 1.1: a large new file (the progress bar has something to show), a changed file, a removed one.
make_version 1.1
cp "$demo/versions/1.0/data/world.dat" "$demo/versions/1.1/data/world.dat"
printf 'patched' | dd of="$demo/versions/1.1/data/world.dat" bs=1 seek=4096 conv=notrunc status=none
head -c 16M /dev/urandom > "$demo/versions/1.1/data/textures.pak"

# 1.2: a delta on the large file and a new tool that must stay executable.
make_version 1.2
cp "$demo/versions/1.1/data/world.dat" "$demo/versions/1.2/data/world.dat"
cp "$demo/versions/1.1/data/textures.pak" "$demo/versions/1.2/data/textures.pak"
printf 'new textures' | dd of="$demo/versions/1.2/data/textures.pak" bs=1 seek=1000000 conv=notrunc status=none
printf '#!/bin/sh\necho "Kelto 1.2 helper tool"\n' > "$demo/versions/1.2/data/helper.sh"
chmod 755 "$demo/versions/1.2/data/helper.sh"

say "Making the publisher's signing key and the key list the root signs"
root_key="$repo/$build/keys/root.pem"
key="$demo/keys/publisher.pem"
mkdir -p "$demo/keys"
chmod 700 "$demo/keys"
# The signing key is encrypted; its passphrase sits in a file only its owner reads, as a release job has it.
(umask 077 && head -c 24 /dev/urandom | base64 > "$demo/keys/passphrase")
"$publish" keygen -o "$key" --passphrase-file "$demo/keys/passphrase" >/dev/null
"$publish" keylist -o "$demo/keys/keys.xml" --sign "$root_key" --config "$key.pub" --launcher "$key.pub" \
    --freshness "$key.pub"

say "Publishing them with dravik-publish release"
server="$demo/server"
"$publish" release "$demo/versions" -o "$server" --url "http://127.0.0.1:$port" \
    --launcher "$launcher" --launcher-version 0.72 --key "$key" --keys "$demo/keys/keys.xml" \
    --passphrase-file "$demo/keys/passphrase"
"$publish" check "$server"

# The launcher checks each configuration's signature with the key the key list names; openssl can check
# them the same way, which is what a publisher does before putting a release online.
say "Checking the signed configurations with openssl"
openssl pkey -in "$key" -passin "file:$demo/keys/passphrase" -pubout -out "$demo/publisher.pub.pem"
for config in "$server"/games/kelto/updater/windows/kelto_*.xml; do
    base64 -d "$config.sig" > "$demo/signature.bin"
    if ! openssl pkeyutl -verify -pubin -inkey "$demo/publisher.pub.pem" -rawin -in "$config" \
        -sigfile "$demo/signature.bin" >/dev/null; then
        echo "demo: the signature of $config does not verify" >&2
        exit 1
    fi
    echo "  $(basename "$config"): signed, expires $(sed -n 's/.*expires="\([^"]*\)".*/\1/p' "$config" | head -n 1)"
done
rm -f "$demo/signature.bin"

# A small news feed in every language the launcher may ask for.
for language in en fr de es it nl pt; do
    mkdir -p "$server/$language/rss"
    cat > "$server/$language/rss/news.xml" <<EOF
<?xml version="1.0" encoding="UTF-8"?>
<rss version="2.0">
  <channel>
    <title>Kelto - News</title>
    <link>http://127.0.0.1:$port/$language/</link>
    <description>Demo news</description>
    <item>
      <title>Version 1.2 is out</title>
      <link>http://127.0.0.1:$port/$language/news/12</link>
      <description>New textures and a helper tool, installed by Dravik from a local demo server.</description>
      <category>Kelto</category>
      <pubDate>$(LC_ALL=C date -R)</pubDate>
    </item>
    <item>
      <title>Version 1.1</title>
      <link>http://127.0.0.1:$port/$language/news/11</link>
      <description>A large texture pack, to watch the progress bar.</description>
      <category>Kelto</category>
      <pubDate>$(LC_ALL=C date -R -d yesterday)</pubDate>
    </item>
  </channel>
</rss>
EOF
done

say "Serving $server on http://127.0.0.1:$port with nginx"
nginx_folder="$demo/nginx"
mkdir -p "$nginx_folder"/{client_body,proxy,fastcgi,uwsgi,scgi}
cat > "$nginx_folder/nginx.conf" <<EOF
daemon off;
master_process off;
worker_processes 1;
pid $nginx_folder/nginx.pid;
error_log $nginx_folder/error.log warn;
events { worker_connections 256; }
http {
  access_log $nginx_folder/access.log;
  client_body_temp_path $nginx_folder/client_body;
  proxy_temp_path $nginx_folder/proxy;
  fastcgi_temp_path $nginx_folder/fastcgi;
  uwsgi_temp_path $nginx_folder/uwsgi;
  scgi_temp_path $nginx_folder/scgi;
  types { text/html html; text/xml xml; text/plain txt; }
  default_type application/octet-stream;
  server {
    listen 127.0.0.1:$port;
    root $server;
    location / { }
    # Statistics reports are form posts; the demo accepts and forgets them.
    location /misc/ { return 200 "ok"; }
  }
}
EOF
nginx -p "$nginx_folder" -c "$nginx_folder/nginx.conf" &
nginx_pid=$!
stop_nginx() {
    if kill -0 "$nginx_pid" 2>/dev/null; then
        kill "$nginx_pid" 2>/dev/null || true
        wait "$nginx_pid" 2>/dev/null || true
    fi
}
trap stop_nginx EXIT
for _ in $(seq 50); do
    curl -s -o /dev/null "http://127.0.0.1:$port/en/rss/news.xml" && break
    kill -0 "$nginx_pid" 2>/dev/null || { echo "demo: nginx did not start (see $nginx_folder/error.log)" >&2; exit 1; }
    sleep 0.1
done

say "Installing version 1.0 in $demo/game"
game="$demo/game"
cp -a "$demo/versions/1.0" "$game"
cp "$launcher" "$game/Dravik.exe"

screenshot=""
launcher_status=0
# The launcher's and the game's own output (the names of extracted files...) go to a file of their own.
output="$demo/launcher-output.txt"
cd "$game"
if [ -n "${DISPLAY:-}" ]; then
    say "Running Dravik.exe on your display ($DISPLAY)"
    ./Dravik.exe > "$output" 2>&1 || launcher_status=$?
else
    say "Running Dravik.exe under Xvfb (no display); screenshots go to $demo/screenshot.png"
    screenshot="$demo/screenshot.png"
    # The last picture taken while the launcher still ran is the one kept.
    xvfb-run -a -s "-screen 0 1024x768x24" bash -c '
        ./Dravik.exe > "$3" 2>&1 &
        pid=$!
        for _ in $(seq $((2 * $1))); do
            kill -0 $pid 2>/dev/null || break
            import -window root "$2.part.png" 2>/dev/null && mv "$2.part.png" "$2"
            sleep 0.5
        done
        if kill -0 $pid 2>/dev/null; then
            echo "demo: the launcher still runs after $1 s; stopping it" >&2
            kill $pid
        fi
        wait $pid' demo "$timeout_seconds" "$screenshot" "$output" || launcher_status=$?
fi
cd "$repo"
# The game runs on its own after the launcher ends; give it a moment.
for _ in $(seq 50); do
    [ -f "$game/kelto-started.txt" ] && break
    sleep 0.1
done

installed=$(sed -n 's:.*<version>\(.*\)</version>.*:\1:p' "$game/games.xml" | head -n 1)
newest=1.2
# The launcher logs each configuration and archive it verified, and each one it refused: three
# configurations (1.0, 1.1, 1.2) and two archives verified, nothing refused.
verified=no
if [ -f "$game/logs.log" ] && [ "$(grep -c "Configuration verifiee" "$game/logs.log")" -ge 3 ] &&
    [ "$(grep -c "Fichier telecharge verifie" "$game/logs.log")" -ge 2 ] &&
    ! grep -q -e "Configuration refusee" -e "Fichier telecharge refuse" -e "Mises a jour non verifiees" \
        "$game/logs.log"; then
    verified=yes
fi
say "What happened"
echo "  launcher exit status:  $launcher_status"
echo "  installed version:     ${installed:-unknown} (newest published: $newest)"
echo "  signed updates:        $([ "$verified" = yes ] && echo "every configuration and archive verified" || echo "NOT all verified (see the launcher log)")"
if [ -f "$game/kelto-started.txt" ]; then
    echo "  game started:          yes ($(cat "$game/kelto-started.txt"))"
else
    echo "  game started:          no"
fi
echo "  game folder:           $game"
echo "  launcher log:          $game/logs.log"
echo "  launcher output:       $output"
if [ -n "$screenshot" ]; then
    if [ -f "$screenshot" ]; then
        echo "  screenshot:            $screenshot"
    else
        echo "  screenshot:            none (the launcher showed no window)"
    fi
fi
echo "  server tree:           $server (nginx log: $nginx_folder/access.log)"

stop_nginx
trap - EXIT
echo "  nginx stopped."
if [ "$installed" = "$newest" ] && [ -f "$game/kelto-started.txt" ] && [ "$launcher_status" -eq 0 ] &&
    [ "$verified" = yes ]; then
    echo "Demo done: Dravik verified and installed the signed updates from 1.0 to $newest and started the game."
    exit 0
fi
echo "Demo incomplete: see the launcher log above." >&2
exit 1
