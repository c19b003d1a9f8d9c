#!/usr/bin/env bash
# Runs, as written, the commands of the first ```sh block under a heading of a Markdown file, in a
# scratch copy of the project's Examples/ folder: each line, without its comment, in one shell.
# `braxcso` is the program under test; `braxcso view ...` must start serving (it is stopped once
# it prints its address); a tool that is not installed (dciodvfy) is skipped.
#   doc_commands.sh BRAXCSO PROJECT_DIR FILE.md HEADING WORK_DIR
set -euo pipefail
program=$1 project=$2 file=$3 heading=$4 work=$5

block=$(awk -v heading="$heading" '
  $0 == heading { found = 1; next }
  found && /^```sh$/ { inside = 1; next }
  inside && /^```$/ { exit }
  inside { print }' "$project/$file")
[ -n "$block" ] || { echo "no sh block under '$heading' in $file" >&2; exit 1; }

rm -rf "$work"
mkdir -p "$work"
cp -r "$project/Examples" "$work/Examples"
rm -rf "$work/Examples/dicom/ct" "$work/Examples/dicom/rs.dcm" "$work/Examples/dicom/edited.dcm"
cd "$work"

braxcso() {
  if [ "${1:-}" != view ]; then
    "$program" "$@"
    return
  fi
  local log
  log=$(mktemp)
  "$program" "$@" --port 0 >"$log" 2>&1 &
  local pid=$! tries=0
  until grep -q '^listening on http://127.0.0.1:' "$log"; do
    if ! kill -0 "$pid" 2>/dev/null || [ $tries -ge 100 ]; then
      kill "$pid" 2>/dev/null || true
      echo "braxcso $* did not start serving:" >&2
      cat "$log" >&2
      return 1
    fi
    tries=$((tries + 1))
    sleep 0.1
  done
  kill -TERM "$pid"
  wait "$pid"
  echo "braxcso $*: $(head -1 "$log")"
  rm -f "$log"
}

while IFS= read -r line; do
  command=${line%%#*}
  command=${command%"${command##*[![:space:]]}"}
  [ -n "$command" ] || continue
  word=${command%% *}
  if [ "$word" != braxcso ] && [ "$word" != cd ] && ! command -v "$word" >/dev/null; then
    echo "skipped (no $word): $command"
    continue
  fi
  echo "\$ $command"
  eval "$command" </dev/null
done <<<"$block"
