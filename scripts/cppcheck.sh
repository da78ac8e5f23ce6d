#!/usr/bin/env bash
# Runs cppcheck over the program's own code (core/, cli/, ui/, platform/,
# app/), compiled as the strict preset compiles it, and fails on any finding.
# A false positive gets a commented `// cppcheck-suppress <id>` on its line.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
build=build-strict
# Configuring is enough: cppcheck reads the compile commands, not the objects.
cmake --preset strict >/dev/null
# Only the program's own files: not the tests, fuzzers, benchmarks or the
# sources moc writes into the build folder.
project=$(mktemp --suffix=.json)
trap 'rm -f "$project"' EXIT
python3 - "$build/compile_commands.json" "$PWD" >"$project" <<'EOF'
import json, os, sys
commands, root = json.load(open(sys.argv[1])), sys.argv[2]
own = tuple(os.path.join(root, d) + os.sep for d in ("core", "cli", "ui", "platform", "app"))
json.dump([c for c in commands if os.path.join(c["directory"], c["file"]).startswith(own)], sys.stdout)
EOF
# Qt's, CLI11's and nlohmann's headers are Debian's, under /usr/include.
cppcheck --project="$project" -j2 --quiet --library=qt \
  --enable=warning,performance,portability --error-exitcode=1 --inline-suppr \
  --suppress=missingIncludeSystem --suppress='*:/usr/include/*' \
  --template='{file}:{line}: {severity}: {message} [{id}]'
echo "cppcheck: no findings in core/, cli/, ui/, platform/ or app/"
