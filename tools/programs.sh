#!/usr/bin/env bash
# Reads programs.list, the one list of programs, for the scripts:
#   tools/programs.sh names             every name, on one line
#   tools/programs.sh table             one program a line, its columns split by tabs
#   tools/programs.sh runs              "NAME KEYS" a line: the keys of each one's scripted run
#   tools/programs.sh ends T            "NAME KEYS" a line: the keys that end each at refresh T
#   tools/programs.sh json              the list as a JSON array (the page reads it)
#   tools/programs.sh check NAME        exit 0 when NAME is a program, 1 when not
# PROGRAMS_LIST names another list (the tests use a scratch copy).
# A malformed line stops it with the file, the line and what is wrong (exit 1).
set -euo pipefail
list="${PROGRAMS_LIST:-$(cd "$(dirname "$0")/.." && pwd)/programs.list}"
[ -r "$list" ] || { echo "programs: cannot read $list" >&2; exit 1; }
what="${1:-}"
case "$what" in
  names | table | runs | json) ;;
  ends) [[ "${2:-}" =~ ^[0-9]+$ ]] || { echo "programs: ends takes a refresh number" >&2; exit 2; } ;;
  check) [ $# -eq 2 ] || { echo "programs: check takes one name" >&2; exit 2; } ;;
  *) echo "usage: tools/programs.sh names | table | runs | ends T | json | check NAME" >&2; exit 2 ;;
esac

awk -F'|' -v what="$what" -v arg="${2:-}" -v list="$list" '
  function trim(s) { gsub(/^[ \t]+|[ \t]+$/, "", s); return s }
  function bad(why) { printf "programs: %s:%d: %s\n", list, NR, why > "/dev/stderr"; failed = 1; exit 1 }
  # T and T+N in a key script, for refresh t.
  function at(keys, t,   out, m) {
    out = ""
    while (match(keys, /T(\+[0-9]+)?/)) {
      m = substr(keys, RSTART + 1, RLENGTH - 1)
      out = out substr(keys, 1, RSTART - 1) (t + (m == "" ? 0 : substr(m, 2)))
      keys = substr(keys, RSTART + RLENGTH)
    }
    return out keys
  }
  function json(s) {
    gsub(/\\/, "\\\\", s); gsub(/"/, "\\\"", s); gsub(/\t/, "\\t", s)
    return "\"" s "\""
  }
  /^[ \t]*(#|$)/ { next }
  {
    if (NF != 9) bad("has " NF " columns, not 9 (name | folder | library | run | ends | gallery | keys | effect | how)")
    for (i = 1; i <= 9; i++) f[i] = trim($i)
    if (f[1] !~ /^[a-z][a-z0-9_]*$/) bad("\"" f[1] "\" is not a name (a-z, 0-9, _)")
    if (f[1] in seen) bad(f[1] " is listed twice")
    seen[f[1]] = 1
    if (f[2] != "programs" && f[2] != "examples") bad(f[1] ": folder \"" f[2] "\" is neither programs nor examples")
    if (f[3] != "demolib" && f[3] != "-") bad(f[1] ": library \"" f[3] "\" is neither demolib nor -")
    if (f[4] !~ /^[a-z0-9@.,]+$/) bad(f[1] ": its run \"" f[4] "\" is not a key script")
    if (f[5] !~ /T/) bad(f[1] ": its ending keys \"" f[5] "\" say nothing of T")
    if (split(f[6], g, " ") != 2) bad(f[1] ": gallery \"" f[6] "\" is not KEYS FRAMES")
    if (f[7] != "end" && f[7] != "any key" && f[7] != "-") bad(f[1] ": keys \"" f[7] "\" is none of end, any key, -")
    n++
    if (what == "names") printf "%s%s", (n > 1 ? " " : ""), f[1]
    else if (what == "table") printf "%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\n", f[1], f[2], f[3], f[4], f[5], f[6], f[7], f[8], f[9]
    else if (what == "runs") print f[1], f[4]
    else if (what == "ends") print f[1], at(f[5], arg)
    else if (what == "check" && f[1] == arg) found = 1
    else if (what == "json") {
      split(f[6], g, " ")
      printf "%s\n  {\"name\": %s, \"folder\": %s, \"kind\": %s, \"run\": %s, \"ends\": %s, " \
             "\"gallery\": {\"keys\": %s, \"frames\": %s}, \"keys\": %s, \"effect\": %s, \"how\": %s}",
             (n > 1 ? "," : "["), json(f[1]), json(f[2]), json(f[2] == "programs" ? "six" : "example"), json(f[4]),
             json(f[5]), json(g[1]), json(g[2]), json(f[7] == "-" ? "" : f[7]), json(f[8]), json(f[9])
    }
  }
  END {
    if (failed) exit 1
    if (what == "names") print ""
    if (what == "json") print (n ? "\n]" : "[]")
    if (what == "check") exit !found
  }' "$list"
