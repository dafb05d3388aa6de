#!/usr/bin/env bash
# Runs TransferFromJar with serovix.jar and no java.library.path, so that the library must come
# from the jar:
#   run_from_jar.sh class_path|module_path|tampered SEROVIX_JAR PROGRAM_JAR NATIVE_FOLDER WORK
# class_path and module_path: the jar on that path; the bytes must arrive, the library must be
# mapped from an extracted copy already removed, and nothing may be left in the temporary folder.
# tampered: a copy of the jar whose library for this system (native/NATIVE_FOLDER) has one byte
# more; the JVM must refuse it for its CRC-32, and leave nothing behind either.
# Linux only (the program reads /proc/self/maps). JAVA, JAR and SOCAT name the programs to use.
set -euo pipefail
way=$1 serovix_jar=$2 program_jar=$3 native_folder=$4 work=$5
java=${JAVA:-java}
source "$(dirname "$0")/pty_pair.sh"

rm -rf "$work"
mkdir -p "$work/tmp"
start_pty_pair "$work"
run() {
  "$java" -Djava.io.tmpdir="$work/tmp" "$@" example.TransferFromJar "$work/port" "$work/peer"
}

case $way in
  class_path) run -cp "$serovix_jar:$program_jar" >"$work/out" 2>&1 || { cat "$work/out"; exit 1; } ;;
  module_path)
    run -p "$serovix_jar" --add-modules quelmar.serovix -cp "$program_jar" >"$work/out" 2>&1 \
      || { cat "$work/out"; exit 1; } ;;
  tampered)
    library=native/$native_folder/libSerovix.so
    cp "$serovix_jar" "$work/tampered.jar"
    (cd "$work" && "${JAR:-jar}" xf tampered.jar "$library" && printf 'x' >>"$library" \
      && "${JAR:-jar}" uf tampered.jar "$library")
    if run -cp "$work/tampered.jar:$program_jar" >"$work/out" 2>&1; then
      cat "$work/out"
      echo "the tampered $library was loaded" >&2
      exit 1
    fi
    if ! grep -q "UnsatisfiedLinkError: cannot use the bundled $library: its CRC-32 is" "$work/out"; then
      cat "$work/out"
      echo "the tampered $library was not refused for its CRC-32" >&2
      exit 1
    fi
    ;;
  *) echo "$0: unknown way $way" >&2; exit 2 ;;
esac
cat "$work/out"
if [ "$way" != tampered ] && ! grep -q "through $work/tmp/serovix-[0-9a-f]*/lib[^ ]* (deleted)$" "$work/out"; then
  echo "the library was not loaded from an extracted copy removed after loading" >&2
  exit 1
fi
if [ -n "$(ls -A "$work/tmp")" ]; then
  echo "left behind in the temporary folder:" >&2
  ls -lR "$work/tmp" >&2
  exit 1
fi
