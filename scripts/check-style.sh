#!/usr/bin/env bash
# Checks the house rules a reader relies on: the include layers and the formatting of every C++ file.
# Exits 1, naming each offending file or include, when either is broken.
set -euo pipefail
cd "$(dirname "$0")/.."

failed=0

# The layers. The folders under the core include from src/core/ only the log, the singleton and the localised
# texts, plus the two seams they read through (the options store and the news items). The wx front-end
# includes its own headers and the core's interface, nothing of the core's insides.
lower_allowed='core/(Log|Singleton|Localise|Options|OrvaneRssItem|GameFiles)\.h'
while IFS= read -r line; do
    echo "layers: ${line}: a lower folder includes the core" >&2
    failed=1
done < <(grep -rnE '^#include "core/' src/events src/net src/xml src/system src/patch src/stringHelper |
    grep -vE "#include \"${lower_allowed}\"" || true)

wx_allowed='(ui/wx/[A-Za-z0-9_/]+\.(h|xpm)|(core/(UICore|LaunchParameters|Localise|Log|Options|OrvaneRssItem)|events/[A-Za-z0-9_]+|stringHelper/TitleFolding|BuildSettings)\.h)'
while IFS= read -r line; do
    echo "layers: ${line}: the front-end includes more than the core's interface" >&2
    failed=1
done < <(grep -rnE '^#include "' src/ui/wx | grep -vE "#include \"${wx_allowed}\"" || true)

# Formatting, with the repository's .clang-format.
mapfile -t files < <(git ls-files -- 'src/*.cpp' 'src/*.h' 'tests/*.cpp' 'tests/*.h' 'tools/*.cpp' 'tools/*.h' \
    'fuzz/*.cpp' 'fuzz/*.h' 'bench/*.cpp' 'bench/*.h' 'windows/*.cpp' 'windows/*.h')
if [ ${#files[@]} -gt 0 ]; then
    if ! clang-format --dry-run -Werror "${files[@]}" 2>/tmp/check-style.$$; then
        grep -E '^[^ ]+:[0-9]+:[0-9]+: error' /tmp/check-style.$$ | cut -d: -f1 | sort -u |
            sed 's/^/format: /' >&2
        failed=1
    fi
    rm -f /tmp/check-style.$$
fi

exit "$failed"
