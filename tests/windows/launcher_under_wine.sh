#!/usr/bin/env bash
# serovix.cmd, the Windows launcher:
#   launcher_under_wine.sh <wine prefix> <serovix.cmd> <fake java.exe>
# First read: no %...% expansion stands inside a block in parentheses, where cmd would expand it
# before parsing the block (a ")" in C:\Program Files (x86) then ends the block; Wine's cmd parses
# blocks otherwise and does not show that, so only reading the script can). Then run under Wine's
# cmd from folders whose names hold spaces, parentheses and "&", with the launcher there too: the
# arguments reach java.exe as given, its exit code comes back, and a missing Java or jar is
# said in one line. A java.exe of our own stands in for Java, which Wine cannot run.
set -euo pipefail
here=$(dirname "$(realpath "$0")")
. "$here/wine_prefix.sh" "$1"
launcher=$(realpath "$2")
fake_java=$(realpath "$3")
checker=$here/cmd_expansions_in_blocks.py

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# What the checker finds in its fixture: the lines marked for it, no more.
found=$(python3 "$checker" "$here/expansions_in_blocks.cmd" | cut -d: -f2 | tr '\n' ' ' || true)
marked=$(grep -n 'finds$' "$here/expansions_in_blocks.cmd" | cut -d: -f1 | tr '\n' ' ')
[ "$found" = "$marked" ] || fail "the checker found lines $found of its fixture, not $marked"
python3 "$checker" "$launcher" || fail "serovix.cmd expands variables inside a block"

base=$(mktemp -d "${TMPDIR:-/tmp}/serovix-launcher.XXXXXX")
cleanup() {
  if [ -n "$step_pid" ]; then
    kill "$step_pid" 2>/dev/null || true
    wait "$step_pid" 2>/dev/null || true
  fi
  wineserver -k 2>/dev/null || true
  rm -rf "$base"
}
trap cleanup EXIT
trap 'exit 129' HUP
trap 'exit 130' INT
trap 'exit 143' TERM
make_wine_prefix

windows() {
  local path=${1//\//\\}
  echo "Z:$path"
}

work="$base/work (x86) & co"
mkdir -p "$work" "$base/cases" "$base/no jar (1)"
cp "$launcher" "$base/no jar (1)/serovix.cmd"
jdk=$(dirname "$(dirname "$fake_java")")

# run NAME LINES...: a batch file of LINES (after one that clears JAVA, JAVA_HOME and JAVA_OPTS and
# one that goes to the working folder) run by Wine's cmd; its output in $base/NAME.out and .err,
# its exit code in $status. The launcher is its last line, so that its exit code is the batch's.
run() {
  local name=$1
  shift
  {
    printf '@echo off\r\nset "JAVA="\r\nset "JAVA_HOME="\r\nset "JAVA_OPTS="\r\ncd /d "%s"\r\n' "$(windows "$work")"
    printf '%s\r\n' "$@"
  } >"$base/cases/$name.cmd"
  status=0
  (cd "$base/cases" && bounded 120 wine cmd /c "$name.cmd") >"$base/$name.out.raw" 2>"$base/$name.err.raw" \
    || status=$?
  tr -d '\r' <"$base/$name.out.raw" >"$base/$name.out"
  tr -d '\r' <"$base/$name.err.raw" >"$base/$name.err"
}

# expect_java NAME STATUS ARGUMENT...: the case ended with STATUS, java.exe given exactly the
# arguments, as its C runtime split them.
expect_java() {
  local name=$1 code=$2
  shift 2
  [ "$status" -eq "$code" ] || fail "$folder, $name: ended with $status, not $code: $(cat "$base/$name.out" "$base/$name.err")"
  printf '[%s]\n' "$@" | diff - "$base/$name.out" || fail "$folder, $name: java.exe was given other arguments"
}

for folder in "Program Files (x86)/Serovix" "serovix (1)" "R&D tools" "odd) & (name"; do
  tool=$base/$folder
  mkdir -p "$tool"
  cp "$launcher" "$tool/serovix.cmd"
  echo "a stand-in" >"$tool/serovix-tool.jar"
  jar="$(windows "$tool")\\serovix-tool.jar"
  # By its full name, JAVA naming java.exe, with JAVA_OPTS and arguments that cmd would take
  # apart, or change with delayed expansion on; java.exe's exit code comes back. (No "%PATH%"
  # among them: Wine's cmd expands what %* gives once more, which Windows' does not.)
  run named "set \"JAVA=$(windows "$fake_java")\"" 'set "JAVA_OPTS=-Dserovix.check=1 -Xss1m"' \
    'set "SEROVIX_FAKE_JAVA_EXIT=3"' "\"$(windows "$tool")\\serovix.cmd\" list \"a b\" \"x&y\" \"(z)\" \"a^b!c!\""
  expect_java named 3 -Dserovix.check=1 -Xss1m -jar "$jar" list "a b" "x&y" "(z)" "a^b!c!"
  # By its name alone, found on the PATH; java.exe from JAVA_HOME.
  run on-path "set \"JAVA_HOME=$(windows "$jdk")\"" "set \"PATH=$(windows "$tool");%PATH%\"" 'serovix --version'
  expect_java on-path 0 -jar "$jar" --version
  # java.exe found on the PATH.
  run java-on-path "set \"PATH=$(windows "$(dirname "$fake_java")");%PATH%\"" "\"$(windows "$tool")\\serovix.cmd\" info COM3"
  expect_java java-on-path 0 -jar "$jar" info COM3
  # No Java anywhere: said in one line on standard error.
  run no-java 'set "PATH=C:\windows\system32;C:\windows"' "\"$(windows "$tool")\\serovix.cmd\" list"
  [ "$status" -eq 1 ] || fail "$folder: without Java the launcher ended with $status"
  grep -qx 'serovix: no Java: no java.exe on the PATH, and neither JAVA nor JAVA_HOME set; install Java 8 or later, or set JAVA to the path of java.exe' \
    "$base/no-java.err" || fail "$folder: without Java it said $(cat "$base/no-java.out" "$base/no-java.err")"
  [ ! -s "$base/no-java.out" ] || fail "$folder: without Java it wrote $(cat "$base/no-java.out")"
  run wrong-home "set \"JAVA_HOME=$(windows "$base/no (java) & here")\"" "\"$(windows "$tool")\\serovix.cmd\" list"
  [ "$status" -eq 1 ] || fail "$folder: with JAVA_HOME naming no Java the launcher ended with $status"
  grep -qxF "serovix: JAVA_HOME names no Java: there is no \"$(windows "$base/no (java) & here")\\bin\\java.exe\"; set JAVA to the path of java.exe, or JAVA_HOME to the folder of a Java 8 or later" \
    "$base/wrong-home.err" || fail "$folder: with JAVA_HOME wrong it said $(cat "$base/wrong-home.out" "$base/wrong-home.err")"
  echo "ok: $folder"
done

run no-jar "set \"JAVA=$(windows "$fake_java")\"" "\"$(windows "$base/no jar (1)")\\serovix.cmd\" list"
[ "$status" -eq 1 ] || fail "without its jar the launcher ended with $status"
grep -qxF "serovix: \"$(windows "$base/no jar (1)")\\serovix-tool.jar\" is missing; build it first: cmake --build build --target serovix_tool" \
  "$base/no-jar.err" || fail "without its jar it said $(cat "$base/no-jar.out" "$base/no-jar.err")"
[ ! -s "$base/no-jar.out" ] || fail "without its jar it ran java.exe: $(cat "$base/no-jar.out")"
